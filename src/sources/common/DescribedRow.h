#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

// The measures of a described add-on row (WowBox, BigFoot and EUI rows),
// shared by the documents, which give each row's height, and the tables that
// draw the rows.
namespace tabs {

// The description is laid out at this width in the 13-point system font with word
// wrapping; the name line above it takes kRowHeadHeight and a margin of
// kRowBottomMargin follows.
inline constexpr double kDescriptionWidth = 473.0;
inline constexpr double kDescriptionFontPoints = 13.0;
inline constexpr double kRowHeadHeight = 26.0;
inline constexpr double kRowBottomMargin = 4.0;
// Tabs are expanded and long lines wrapped, both when measuring and drawing.
inline constexpr int kDescriptionTextFlags = Qt::TextWordWrap | Qt::TextExpandTabs;

QFont descriptionFont();
// The height of a row whose description is `text`: the text's height at
// kDescriptionWidth (in a field 1000 points high) plus 26 and then 4.
float describedRowHeight(const QString& text);

// What a row shows of a description at most: a longer one is cut there and
// ends in "…", so that no document can make one row take seconds to measure
// or draw, or thousands of points high.
inline constexpr qsizetype kMaxShownDescriptChars = 1000;
inline constexpr int kMaxShownDescriptLines = 20;  // lines ended by "\n"
// Cuts a description, with its formats (in order, without overlap), to what
// a row shows; one within the caps is left as it is.
void capShownDescript(QString& text, QList<QTextLayout::FormatRange>& formats);
// What a row shows of a plain description: `text` capped as above.
QString shownDescript(QString text);

} // namespace tabs
