// The path functions on document paths: a base and a relative path from any
// bytes ("<base>\n<relative>", in UTF-8 or, after a byte 0xFF, UTF-16; the
// relative path read as the lists read theirs, "\" as "/"), joined, made
// standard and taken apart.
#include <QStringList>

#include "FuzzSupport.h"
#include "platform/PathString.h"

namespace path = platform::path;

namespace {

// A path in standard form: no empty or "." component, no "..", nothing a
// file name cannot hold.
void checkStandard(const QString& relative, const QString& from)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')))
        fuzz::fail("a contained path that is empty or absolute", from);
    for (const QString& component : relative.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            fuzz::fail("a contained path with an empty, . or .. component", from);
        for (qsizetype i = 0; i < component.size(); ++i) {
            const char16_t c = component.at(i).unicode();
            if (c < 0x20 || c == 0x7F)
                fuzz::fail("a contained path with a control character", from);
            // Whole surrogate pairs only: a file name holds a half as U+FFFD.
            if (QChar::isLowSurrogate(c) || (QChar::isHighSurrogate(c) && (i + 1 == component.size()
                                                                             || !component.at(++i).isLowSurrogate())))
                fuzz::fail("a contained path with half a surrogate pair", from);
        }
    }
}

void checkSeparators(const QString& text)
{
    const QString standard = path::standardizedSeparators(text);
    if (standard.contains(QLatin1String("//")) || (standard.size() > 1 && standard.endsWith(QLatin1Char('/')))
        || path::standardizedSeparators(standard) != standard)
        fuzz::fail("standardizedSeparators", text);
    const QString extension = path::pathExtension(text);
    if (!extension.isEmpty() && path::deletingPathExtension(text) + QLatin1Char('.') + extension != standard)
        fuzz::fail("pathExtension and deletingPathExtension disagree", text);
    if (path::isStrictlyBelow(text, text))
        fuzz::fail("a path below itself", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // After a first byte 0xFF, UTF-16 code units as they come (halves of
    // surrogate pairs too, as a document in UTF-16 or UTF-7 can give them).
    const QString input = size > 0 && data[0] == 0xFF
                              ? QString(reinterpret_cast<const QChar*>(data + 1), qsizetype((size - 1) / 2))
                              : QString::fromUtf8(fuzz::bytesOf(data, size));
    const qsizetype newline = input.indexOf(QLatin1Char('\n'));
    const QString base = newline < 0 ? QStringLiteral("/games/World/Interface/AddOns") : input.left(newline);
    std::optional<std::optional<QString>> kept;
    const QString relative = *path::withForwardSlashes(input.mid(newline + 1), kept);
    if (relative.contains(QLatin1Char('\\')))
        fuzz::fail("a backslash kept", relative);
    checkSeparators(base);
    checkSeparators(relative);

    const std::optional<QString> standard = path::containedRelativePath(relative);
    if (standard) {
        checkStandard(*standard, relative);
        if (path::containedRelativePath(*standard) != *standard)
            fuzz::fail("containedRelativePath is not idempotent", relative);
        if (path::lastPathComponent(relative) != path::lastPathComponent(*standard))
            fuzz::fail("the standard form names another target", relative);
    }
    const std::optional<QString> joined = path::joinContained(base, relative);
    if (joined.has_value() != (standard.has_value() && !base.isEmpty()))
        fuzz::fail("joinContained and containedRelativePath disagree", base + QLatin1Char('|') + relative);
    if (!joined)
        return 0;
    const QString root = path::standardizedSeparators(base);
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (*joined != prefix + *standard)
        fuzz::fail("joinContained is not base + / + the standard form", *joined);
    if (!path::isStrictlyBelow(base, *joined))
        fuzz::fail("a joined path not strictly below its base", base + QLatin1Char('|') + *joined);
    if (path::lastPathComponent(*joined) != path::lastPathComponent(*standard)
        || path::appendingPathComponent(path::deletingLastPathComponent(*joined), path::lastPathComponent(*joined))
               != *joined)
        fuzz::fail("a joined path that does not come apart", *joined);
    return 0;
}
