/*
 * Builds colours from packed integers and hexadecimal texts. Each way in reduces its input to four
 * byte values and leaves the scaling to fromBytes(). A text of the wrong length gives a valid,
 * fully transparent colour, so isValid() does not reveal the failure.
 */
#include "utility/ui/FlintwellColor.h"

namespace Flintwell {

namespace {

QColor fromBytes(int red, int green, int blue, int alpha)
{
    return QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0), float(alpha / 255.0));
}

// Reads a pair the way a hexadecimal scanner does: white space skipped, then
// as many hexadecimal digits as there are; none gives 0.
int scanHexPair(QStringView pair)
{
    int i = 0;
    while (i < pair.size() && pair.at(i).isSpace())
        ++i;
    int value = 0;
    for (; i < pair.size(); ++i) {
        const char16_t c = pair.at(i).unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        // Stops at the first other character and keeps what was read: "F-" gives 15, not 240.
        if (digit < 0)
            break;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

QColor colorWithRGBValue(quint32 rgb)
{
    // 0x336699 splits into 51, 102 and 153.
    return fromBytes(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF), 255);
}

QColor colorWithARGBValue(quint32 argb)
{
    return fromBytes(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int((argb >> 24) & 0xFF));
}

QColor colorWithHexString(const QString& text)
{
    QString s = text.trimmed().toUpper();
    // The length test comes before any prefix is taken off.
    if (s.size() < 6)
        return QColor(Qt::transparent);
    if (s.startsWith(QLatin1String("0X")))
        s.remove(0, 2);
    if (s.startsWith(QLatin1Char('#')))
        s.remove(0, 1);
    // Both views only point at characters; s must not change from here on.
    QStringView rest(s);
    QStringView alpha = u"FF";
    // Eight digits carry the alpha first: "80FF0000" gives alpha 128 and red 255.
    if (rest.size() == 8) {
        alpha = rest.first(2);
        rest = rest.last(6);
    }
    // "0xABCD" passes the first length test with six characters but has four left here.
    if (rest.size() != 6)
        return QColor(Qt::transparent);
    return fromBytes(scanHexPair(rest.mid(0, 2)), scanHexPair(rest.mid(2, 2)), scanHexPair(rest.mid(4, 2)),
                     scanHexPair(alpha));
}

} // namespace Flintwell
