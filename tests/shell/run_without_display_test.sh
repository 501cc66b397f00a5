#!/usr/bin/env bash
# scripts/run without a display says so and stops before it installs or
# builds anything (a build takes half a minute): no package query, no cmake.
set -euo pipefail
run="${1:?usage: run_without_display_test.sh path/to/scripts/run}"

stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT
for tool in cmake ninja dpkg-query apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$stubs" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
status=0
output="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$stubs:$PATH" "$run" 2>&1)" || status=$?
failed=0
if [ "$status" -ne 2 ]; then
  echo "ended with status $status, not 2: $output"
  failed=1
fi
case "$output" in
  *"no display found"*) ;;
  *) echo "did not say there is no display: $output"; failed=1 ;;
esac
if [ -s "$stubs/called" ]; then
  echo "ran before saying so: $(cat "$stubs/called")"
  failed=1
fi
exit "$failed"
