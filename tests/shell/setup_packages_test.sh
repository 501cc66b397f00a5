#!/usr/bin/env bash
# After scripts/setup has run (scripts/test runs it first): every package name
# it lists is an installed package, so a name that no package carries (one
# that another package only provides) cannot slip in again; and a second run
# prints nothing and calls neither apt-get nor sudo, so it needs neither root
# nor the network.
set -euo pipefail
setup="${1:?usage: setup_packages_test.sh path/to/scripts/setup}"
failed=0

missing=()
while read -r name; do
  [ -n "$name" ] || continue
  status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null || true)"
  case "$status" in
    ii*) ;;
    *) missing+=("$name") ;;
  esac
done < <("$setup" --list)
if [ ${#missing[@]} -gt 0 ]; then
  echo "not installed after scripts/setup (is each a real package name?): ${missing[*]}"
  failed=1
fi

stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$stubs" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
output="$(PATH="$stubs:$PATH" "$setup" 2>&1)" || { echo "a second run failed: $output"; failed=1; }
if [ -n "$output" ]; then
  echo "a second run printed: $output"
  failed=1
fi
if [ -s "$stubs/called" ]; then
  echo "a second run called: $(cat "$stubs/called")"
  failed=1
fi
exit "$failed"
