#pragma once

#include <QString>

namespace screenshots {

// Where the pictures go: $QM_SCREENSHOT_DIR, else "screenshots" in the
// current folder; made when missing, and named on standard output once.
QString folder();

} // namespace screenshots
