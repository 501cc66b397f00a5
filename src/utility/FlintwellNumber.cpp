#include "utility/FlintwellNumber.h"

#include <cmath>
#include <limits>

namespace Flintwell {

namespace {

bool isFloating(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

// The value as a C conversion to int32 would give it: floating values
// truncate toward zero (saturated, so that no overflow is undefined),
// wider integers keep their low 32 bits.
qint32 int32Value(const QVariant& v)
{
    if (isFloating(v)) {
        const double d = v.toDouble();
        if (std::isnan(d))
            return 0;
        // The plain cast is undefined outside the int32 range, so large and infinite values stop
        // here: 3e9 gives 2147483647.
        if (d >= static_cast<double>(std::numeric_limits<qint32>::max()))
            return std::numeric_limits<qint32>::max();
        if (d <= static_cast<double>(std::numeric_limits<qint32>::min()))
            return std::numeric_limits<qint32>::min();
        return static_cast<qint32>(d);
    }
    if (v.metaType().id() == QMetaType::QString) {
        bool ok = false;
        // Text that is no whole number, such as "1.5", counts as 0.
        const qlonglong n = v.toString().trimmed().toLongLong(&ok);
        return ok ? static_cast<qint32>(static_cast<quint32>(n)) : 0;
    }
    // A negative integer survives the unsigned detour: -1 becomes all ones, and its low 32 bits
    // read as -1 again.
    return static_cast<qint32>(static_cast<quint32>(v.toULongLong()));
}

float floatValue(const QVariant& v)
{
    return static_cast<float>(v.toDouble());
}

} // namespace

QString intString(const QVariant& self)
{
    return QString::asprintf("%d", int32Value(self));
}

QString floatString(const QVariant& self)
{
    return QString::asprintf("%f", static_cast<double>(floatValue(self)));
}

QString doubleString(const QVariant& self)
{
    return QString::asprintf("%f", self.toDouble());
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
QString floatStringWithFormat(const QVariant& self, const char* format)
{
    return QString::asprintf(format, static_cast<double>(floatValue(self)));
}

QString doubleStringWithFormat(const QVariant& self, const char* format)
{
    return QString::asprintf(format, self.toDouble());
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The receiver is cut to 32 bits before the sum, not after: 4294967297 plus 1 gives 2.
QVariant addInt(const QVariant& self, qint64 value)
{
    // Wrap-around rather than undefined overflow at the very ends of the range.
    return QVariant::fromValue(static_cast<qint64>(static_cast<quint64>(int32Value(self)) + static_cast<quint64>(value)));
}

QVariant addFloat(const QVariant& self, float value)
{
    return QVariant::fromValue(floatValue(self) + value);
}

QVariant addDouble(const QVariant& self, double value)
{
    return QVariant::fromValue(self.toDouble() + value);
}

} // namespace Flintwell
