/*
 * Measures described rows and shortens the descriptions they show. Measuring applies no cap of its
 * own, so a text has to be capped first for its height to match what is drawn.
 */
#include "sources/common/DescribedRow.h"

#include <QFontMetricsF>
#include <QRectF>

#include "utility/ui/FlintwellFont.h"

namespace tabs {

QFont descriptionFont()
{
    return Flintwell::systemFontOfSize(kDescriptionFontPoints);
}

float describedRowHeight(const QString& text)
{
    const QFontMetricsF metrics(descriptionFont());
    const QRectF box = metrics.boundingRect(QRectF(0, 0, kDescriptionWidth, 1000), kDescriptionTextFlags, text);
    return float(box.height() + kRowHeadHeight + kRowBottomMargin);
}

void capShownDescript(QString& text, QList<QTextLayout::FormatRange>& formats)
{
    qsizetype cut = -1;
    int lines = 1;
    const qsizetype scanned = qMin(text.size(), kMaxShownDescriptChars);
    for (qsizetype i = 0; i < scanned; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines > kMaxShownDescriptLines) {
            cut = i;
            break;
        }
    }
    if (cut < 0 && text.size() > kMaxShownDescriptChars) {
        cut = kMaxShownDescriptChars;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;  // never half a character
    }
    if (cut < 0)
        return;
    text.truncate(cut);
    text.append(QChar(0x2026));
    QList<QTextLayout::FormatRange> kept;
    for (QTextLayout::FormatRange range : formats) {
        if (range.start >= cut)
            break;
        // A range of 50 characters starting at 990 keeps 10 when the cut is at 1000; later ranges
        // are dropped, which relies on their order.
        range.length = int(qMin<qsizetype>(range.length, cut - range.start));
        kept.append(range);
    }
    // The ellipsis looks like the text it ends.
    if (!kept.isEmpty() && kept.last().start + kept.last().length == cut)
        ++kept.last().length;
    formats = std::move(kept);
}

QString shownDescript(QString text)
{
    QList<QTextLayout::FormatRange> none;
    capShownDescript(text, none);
    return text;
}

} // namespace tabs
