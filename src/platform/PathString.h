#pragma once

#include <QString>

#include <optional>

// Path texts as the desktop platform handles them: "/" between components,
// joins that never double or leave a separator, extensions after the last dot
// of the last component.
namespace platform::path {

// left + "/" + right with exactly one separator: a trailing "/" of the left
// part is not doubled, "//" collapses, no trailing "/" is left (but "/" alone
// stays). An empty part gives the other part.
QString appendingPathComponent(const QString& left, const QString& right);
// Appends "." + ext to the path (no change for an empty extension).
QString appendingPathExtension(const QString& path, const QString& ext);
// The last component ("" for "", "/" for "/"), trailing "/" ignored.
QString lastPathComponent(const QString& path);
// The path without its last component ("" for a plain name, "/" for "/a").
QString deletingLastPathComponent(const QString& path);
// The text after the last "." of the last component; "" when there is none
// (a leading dot of a hidden name does not count).
QString pathExtension(const QString& path);
QString deletingPathExtension(const QString& path);
// "//" collapsed and the trailing "/" removed.
QString standardizedSeparators(const QString& path);

// The one helper for every path that comes from outside (documents, archive
// entries, settings): joins `relative` below `base` and gives the result only
// when it lies strictly below `base`. Refused: an empty relative part, an
// absolute one, an empty or "." last component, any ".." anywhere, NUL
// and other control characters, half a surrogate pair on its own. "a/./b"
// and "a//b" are normalised.
std::optional<QString> joinContained(const QString& base, const QString& relative);

// The relative part of such a join on its own: `relative` in standard form
// ("a//b" and "a/./b" become "a/b"), or nothing when joinContained would
// refuse it below any base. joinContained(base, r) is base + "/" + this.
// A text already in standard form comes back shared, unchanged.
std::optional<QString> containedRelativePath(const QString& relative);

// `text` with every "\" read as "/" (lists made on Windows separate so),
// worked out at the first call and kept in `kept` (which starts empty; reset
// it when the text changes): a list comparison asks for it once per file,
// every time.
const std::optional<QString>& withForwardSlashes(const std::optional<QString>& text,
                                                 std::optional<std::optional<QString>>& kept);

// True when `path` lies strictly below `base` (lexically, after collapsing
// separators); "AddOns2" is not below "AddOns", and a folder is not below
// itself.
bool isStrictlyBelow(const QString& base, const QString& path);

} // namespace platform::path
