#pragma once

#include <QString>

#include <functional>

namespace testsupport {

// Runs `work` in a child process as an ordinary user, for what file modes
// stop: root (as in CI) is stopped by none. As root the child takes the user
// and group "nobody" without supplementary groups, after `folder` (which must
// exist and lie where that user can reach it) was handed over to it; any
// other user runs it as itself. `work` touches nothing outside `folder` and
// returns what went wrong, empty when nothing did. The result is that text,
// or why the child could not run it; the caller removes `folder` afterwards.
QString runAsOrdinaryUser(const QString& folder, const std::function<QString()>& work);

} // namespace testsupport
