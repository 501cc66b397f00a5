/*
 * Places the EUI cache folder below the program's own cache folder and brings service texts, both
 * addresses and names below AddOns, into one form before other code uses them.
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

std::optional<QString> itemBelowAddOns(QStringView written)
{
    // "Grid/./" loses "/", then "/.", which leaves "Grid".
    while (written.endsWith(u'/') || written.endsWith(u"/."))
        written.chop(written.endsWith(u'/') ? 1 : 2);
    if (written.isEmpty())
        return std::nullopt;
    return platform::path::containedRelativePath(written.toString());
}

} // namespace eui
