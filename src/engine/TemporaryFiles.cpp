#include "engine/TemporaryFiles.h"

#include <QFile>

#include <algorithm>

namespace engine {

namespace {

bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

bool isOwnTemporaryFileName(QByteArrayView name)
{
    if (name.size() < 2 || name.front() != '.')
        return false;
    // ".qmtmp-" and the six characters QTemporaryFile puts for "XXXXXX".
    constexpr QByteArrayView kAtomic(".qmtmp-");
    if (name.startsWith(kAtomic)) {
        const QByteArrayView rest = name.sliced(kAtomic.size());
        return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), isAsciiAlnum);
    }
    // "." + the destination's name + "." + 12 hex digits + ".part".
    constexpr QByteArrayView kPart(".part");
    constexpr qsizetype kIdLength = 12;
    if (!name.endsWith(kPart) || name.size() < 1 + 1 + 1 + kIdLength + kPart.size())
        return false;
    const QByteArrayView id = name.sliced(name.size() - kPart.size() - kIdLength, kIdLength);
    return name.at(name.size() - kPart.size() - kIdLength - 1) == '.'
           && std::all_of(id.begin(), id.end(), isLowerHex);
}

bool isOwnTemporaryFileName(const QString& name)
{
    return name.startsWith(QLatin1Char('.')) && isOwnTemporaryFileName(QByteArrayView(QFile::encodeName(name)));
}

} // namespace engine
