#pragma once

#include <QString>
#include <QStringList>

// Bounds on outside text shown to the user in one piece (alerts, status
// lines, single-line labels): a document may name thousands of files or
// hold a name of a megabyte, and a label or message box lays out all it is
// given on the main thread, as tall and as wide as the text.
namespace platform {

// An alert names this many entries at most; the rest are counted.
inline constexpr qsizetype kMaxListedNames = 20;
// One line of text shows this many characters at most.
inline constexpr qsizetype kMaxShownLineChars = 300;
// A note of many lines (the program's own update notes) shows this many.
inline constexpr qsizetype kMaxShownNoteChars = 20000;

// `text` cut after `maxChars` characters (never half a character) and
// ended by "…"; a shorter text as it is.
QString elidedText(const QString& text, qsizetype maxChars = kMaxShownLineChars);

// The first `maxNames` of `names`, each elided, joined by `separator`;
// when there are more, a separator and "…等共 N 个" (N: all of them)
// follow the last one shown. A list within the bound of names within the
// line bound comes out as names.join(separator).
QString listedNames(const QStringList& names, const QString& separator = QStringLiteral("\n"),
                    qsizetype maxNames = kMaxListedNames);

} // namespace platform
