/*
 * Builds the cache path below the program's cache folder and percent-encodes service texts, with
 * absent text giving an empty string.
 */
#include "sources/eui/EuiLocations.h"

#include <QUrl>

#include "platform/PathString.h"
#include "shell/core/AppDelegate.h"

namespace eui {

QString cacheFolder()
{
    return platform::path::appendingPathComponent(AppDelegate::cachePath(), QStringLiteral("EUI"));
}

QString encodedAddress(const std::optional<QString>& text)
{
    if (!text)
        return QString();
    return QUrl(*text, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
}

} // namespace eui
