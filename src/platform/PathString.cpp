#include "platform/PathString.h"

#include <QStringList>

namespace platform::path {

QString standardizedSeparators(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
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
    return standardizedSeparators(left + QLatin1Char('/') + right);
}

QString appendingPathExtension(const QString& path, const QString& ext)
{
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
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

QString pathExtension(const QString& path)
{
    const QString last = lastPathComponent(path);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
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
    return p.left(p.size() - ext.size() - 1);
}

std::optional<QString> joinContained(const QString& base, const QString& relative)
{
    if (base.isEmpty() || relative.isEmpty() || relative.startsWith(QLatin1Char('/')))
        return std::nullopt;
    for (QChar c : relative) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
    }
    QStringList kept;
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return std::nullopt;
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        kept.append(part);
    }
    // The last component names the target: "a/." or "a/" would name the
    // folder "a" itself, which no caller means.
    const QString last = parts.last();
    if (kept.isEmpty() || last.isEmpty() || last == QLatin1String("."))
        return std::nullopt;
    const QString joined = appendingPathComponent(base, kept.join(QLatin1Char('/')));
    if (!isStrictlyBelow(base, joined))
        return std::nullopt;
    return joined;
}

bool isStrictlyBelow(const QString& base, const QString& path)
{
    const QString b = standardizedSeparators(base);
    const QString p = standardizedSeparators(path);
    if (b.isEmpty() || p.size() <= b.size())
        return false;
    const QString prefix = b == QLatin1String("/") ? b : b + QLatin1Char('/');
    if (!p.startsWith(prefix))
        return false;
    // No ".." may climb back out of the base.
    const QStringList rest = p.mid(prefix.size()).split(QLatin1Char('/'));
    return !rest.contains(QStringLiteral("..")) && !rest.isEmpty() && !rest.first().isEmpty();
}

} // namespace platform::path
