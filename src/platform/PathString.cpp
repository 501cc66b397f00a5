#include "platform/PathString.h"

#include <QStringList>

namespace platform::path {

QString standardizedSeparators(const QString& path)
{
    // Most paths are already standard: hand them back shared, unchanged.
    if (!path.contains(QLatin1String("//")) && (path.size() <= 1 || !path.endsWith(QLatin1Char('/'))))
        return path;
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        // Looking at the output rather than the input collapses runs of any length: "a///b/"
        // becomes "a/b/" here, and the chop below makes it "a/b".
        if (c == QLatin1Char('/') && out.endsWith(QLatin1Char('/')))
            continue;
        out.append(c);
    }
    if (out.size() > 1 && out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

QString appendingPathComponent(const QString& left, const QString& right)
{
    if (left.isEmpty())
        return standardizedSeparators(right);
    if (right.isEmpty())
        return standardizedSeparators(left);
    // Extra separators at the seam are collapsed afterwards, so "a/" and "/b" give "a/b"; a
    // leading "/" on the right part does not restart the path at the root.
    return standardizedSeparators(left + QLatin1Char('/') + right);
}

QString appendingPathExtension(const QString& path, const QString& ext)
{
    // The path comes back exactly as given here, whereas the branch below also standardizes it:
    // "a/b/" with "txt" gives "a/b.txt".
    if (ext.isEmpty())
        return path;
    return standardizedSeparators(path) + QLatin1Char('.') + ext;
}

QString lastPathComponent(const QString& path)
{
    const QString p = standardizedSeparators(path);
    if (p == QLatin1String("/"))
        return p;
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

QString deletingLastPathComponent(const QString& path)
{
    const QString p = standardizedSeparators(path);
    if (p == QLatin1String("/"))
        return p;
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // Cutting at index 0 would turn "/a" into an empty text, the result meant for a plain name.
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

QString pathExtension(const QString& path)
{
    const QString last = lastPathComponent(path);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    // Index 0 is a hidden name such as ".cfg", and a dot at the end has nothing after it; neither
    // counts as an extension. "a.tar.gz" gives "gz".
    if (dot <= 0 || dot == last.size() - 1)
        return QString();
    return last.mid(dot + 1);
}

QString deletingPathExtension(const QString& path)
{
    const QString ext = pathExtension(path);
    const QString p = standardizedSeparators(path);
    if (ext.isEmpty())
        return p;
    // The extra 1 is the dot: "a/b.txt" has 7 characters, less 3 and 1 leaves "a/b".
    return p.left(p.size() - ext.size() - 1);
}

std::optional<QString> containedRelativePath(const QString& relative)
{
    // One pass over the text: every list comparison of a source's documents
    // calls this for each of tens of thousands of files, and nearly all of
    // them are in standard form already and come back shared.
    const QChar* const begin = relative.constData();
    const QChar* const end = begin + relative.size();
    if (begin == end || *begin == QLatin1Char('/'))
        return std::nullopt;
    bool standard = true;
    for (const QChar* p = begin;; ++p) {
        const QChar* const componentStart = p;
        while (p != end && *p != QLatin1Char('/')) {
            const char16_t c = p->unicode();
            if (c < 0x20 || c == 0x7F)
                return std::nullopt;
            // A half of a surrogate pair on its own (a document in UTF-7 or
            // broken UTF-16 makes them) becomes U+FFFD in a file name: two
            // listed paths would name one file, none the file found there.
            if (QChar::isSurrogate(c)) {
                if (!QChar::isHighSurrogate(c) || p + 1 == end || !QChar::isLowSurrogate(p[1].unicode()))
                    return std::nullopt;
                ++p;
            }
            ++p;
        }
        const qsizetype length = p - componentStart;
        if (length == 2 && componentStart[0] == QLatin1Char('.') && componentStart[1] == QLatin1Char('.'))
            return std::nullopt;
        const bool empty = length == 0 || (length == 1 && componentStart[0] == QLatin1Char('.'));
        if (p == end) {
            // The last component names the target: "a/", "a/." would name
            // the folder "a" itself, which no caller means.
            if (empty)
                return std::nullopt;
            break;
        }
        standard = standard && !empty;
    }
    if (standard)
        return relative;
    // "a//b", "./a", "a/./b": the same path without the empty and "." parts.
    QString out;
    out.reserve(relative.size());
    for (const QStringView component : QStringView(relative).split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String("."))
            continue;
        if (!out.isEmpty())
            out.append(QLatin1Char('/'));
        out.append(component);
    }
    return out;
}

std::optional<QString> joinContained(const QString& base, const QString& relative)
{
    // With an empty base the added "/" would turn the relative part into a path from the root.
    if (base.isEmpty())
        return std::nullopt;
    const std::optional<QString> standard = containedRelativePath(relative);
    if (!standard)
        return std::nullopt;
    QString out = standardizedSeparators(base);
    out.reserve(out.size() + 1 + standard->size());
    // After standardizing, only the base "/" still ends in a separator, so "/" and "a" give "/a"
    // rather than "//a".
    if (!out.endsWith(QLatin1Char('/')))
        out.append(QLatin1Char('/'));
    out.append(*standard);
    return out;
}

const std::optional<QString>& withForwardSlashes(const std::optional<QString>& text,
                                                 std::optional<std::optional<QString>>& kept)
{
    // The outer optional tells whether the work was done, the inner one whether there is a text,
    // so a missing text is remembered too. The returned reference points into `kept` and lasts
    // only until that is reset.
    if (!kept) {
        std::optional<QString> separated = text;
        if (separated && separated->contains(QLatin1Char('\\')))
            separated->replace(QLatin1Char('\\'), QLatin1Char('/'));
        kept = std::move(separated);
    }
    return *kept;
}

bool isStrictlyBelow(const QString& base, const QString& path)
{
    const QString b = standardizedSeparators(base);
    const QString p = standardizedSeparators(path);
    // A path no longer than the base cannot be below it, which also rules out the base itself; an
    // empty base contains nothing.
    if (b.isEmpty() || p.size() <= b.size())
        return false;
    // The closing "/" makes the match end on a component boundary, and the root already has it.
    // The comparison is case-sensitive.
    const QString prefix = b == QLatin1String("/") ? b : b + QLatin1Char('/');
    if (!p.startsWith(prefix))
        return false;
    // No ".." may climb back out of the base.
    const QStringList rest = p.mid(prefix.size()).split(QLatin1Char('/'));
    return !rest.contains(QStringLiteral("..")) && !rest.isEmpty() && !rest.first().isEmpty();
}

} // namespace platform::path
