#pragma once

#include <QColor>
#include <QString>

// Colours from packed integers and from colour texts. Each component is the
// byte value divided by 255.
namespace Flintwell {

// 0xRRGGBB, opaque; bits above 23 are ignored.
QColor colorWithRGBValue(quint32 rgb);
// 0xAARRGGBB.
QColor colorWithARGBValue(quint32 argb);
// "RRGGBB" or "AARRGGBB", optionally after "0x" and/or "#" (in that order),
// white space around it ignored, any case. Anything else gives the clear
// (fully transparent) colour. Each pair counts its leading hexadecimal
// digits ("1G" reads as 1, "GG" as 0).
QColor colorWithHexString(const QString& text);

} // namespace Flintwell
