#pragma once

#include <QStringView>
#include <QtGlobal>

#include <limits>
#include <optional>
#include <type_traits>

// The leading decimal integer of a text, independent of the C locale: white
// space skipped (QChar::isSpace), an optional sign, then the digits up to the
// first other character. Used for document fields, service error codes and
// build numbers alike.
namespace platform {

struct LeadingInteger {
    bool negative = false;
    quint64 magnitude = 0;
    bool overflow = false; // more digits than 64 bits hold
    bool hasDigits = false; // at least one digit after the blanks and sign
};
LeadingInteger parseLeadingInteger(QStringView text);

// The parsed value saturated to I's range (a negative value for an unsigned
// type gives 0).
template <class I>
I saturatedInteger(const LeadingInteger& p)
{
    static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
    if (p.negative) {
        if constexpr (std::is_unsigned_v<I>) {
            return 0;
        } else {
            using U = std::make_unsigned_t<I>;
            const quint64 limit = quint64(U(std::numeric_limits<I>::max())) + 1;
            if (p.overflow || p.magnitude >= limit)
                return std::numeric_limits<I>::min();
            return I(-qint64(p.magnitude));
        }
    }
    if (p.overflow || p.magnitude > quint64(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    return I(p.magnitude);
}

// The leading integer, saturated; a text that does not start with one gives 0.
template <class I>
I leadingDecimalInteger(QStringView text)
{
    return saturatedInteger<I>(parseLeadingInteger(text));
}

// The same, but nothing for a text that does not start with one.
template <class I>
std::optional<I> leadingDecimalIntegerIfAny(QStringView text)
{
    const LeadingInteger p = parseLeadingInteger(text);
    if (!p.hasDigits)
        return std::nullopt;
    return saturatedInteger<I>(p);
}

} // namespace platform
