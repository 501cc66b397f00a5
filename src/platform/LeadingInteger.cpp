/*
 * Walks the text once (blanks, sign, digits), recording sign, magnitude and overflow separately so
 * that callers choose how to saturate.
 */
#include "platform/LeadingInteger.h"

namespace platform {

LeadingInteger parseLeadingInteger(QStringView text)
{
    LeadingInteger r;
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        r.negative = text[i] == QLatin1Char('-');
        ++i;
    }
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        r.hasDigits = true;
        const unsigned digit = text[i].unicode() - '0';
        if (r.overflow)
            continue;
        // Tests before multiplying: with magnitude 1844674407370955161 the digit 5 still fits,
        // while 6 sets overflow.
        if (r.magnitude > (std::numeric_limits<quint64>::max() - digit) / 10)
            r.overflow = true;
        else
            r.magnitude = r.magnitude * 10 + digit;
    }
    // "-0" ends up the same as "0".
    if (r.magnitude == 0 && !r.overflow)
        r.negative = false;
    return r;
}

} // namespace platform
