#pragma once

#include <gtest/gtest.h>

namespace testsupport {

// AppDelegate::cachePath lies below the home folder in the test mode of
// QStandardPaths and is fixed at its first use. A test program whose tests
// clear a cache takes a home of its own before any test runs, so that its
// runs in parallel, and other programs' tests clearing their caches, never
// share that cache. One line at namespace scope in one of its files:
//   [[maybe_unused]] ::testing::Environment* const g_home = testsupport::installPrivateHome();
::testing::Environment* installPrivateHome();

} // namespace testsupport
