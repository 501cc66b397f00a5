#pragma once

#include <QString>
#include <QVariant>

// Operations on numbers, held in a QVariant (an integer or a floating value).
namespace Flintwell {

// The value as a signed 32-bit integer with "%d" (floating values truncate
// toward zero).
QString intString(const QVariant& self);
// The single-precision value with "%f" (six decimals).
QString floatString(const QVariant& self);
// The double-precision value with "%f".
QString doubleString(const QVariant& self);
// `format` is a printf format for one double argument, written by the
// developer (never outside text).
QString floatStringWithFormat(const QVariant& self, const char* format);
QString doubleStringWithFormat(const QVariant& self, const char* format);

// The receiver's 32-bit integer value plus `value`, added in 64 bits (qint64).
QVariant addInt(const QVariant& self, qint64 value);
// Single precision (float).
QVariant addFloat(const QVariant& self, float value);
// Double precision (double).
QVariant addDouble(const QVariant& self, double value);

} // namespace Flintwell
