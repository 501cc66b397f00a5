#pragma once

#include <QFont>

namespace Flintwell {

// The application font at the given size in points, a point being one
// device-independent pixel, as everywhere else in the interface.
QFont systemFontOfSize(double points);

} // namespace Flintwell
