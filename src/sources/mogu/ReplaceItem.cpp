#include "sources/mogu/ReplaceItem.h"

#include <QUuid>

#include "platform/PathString.h"
#include "utility/FWFileManager.h"

namespace mogu {

namespace {

// Anything at the path, a dangling link included.
bool standsAt(const QString& path)
{
    return FWFileManager::attributesOfItemAtPath(path).has_value();
}

// A hidden name beside `target` that nothing uses yet, such as
// ".Foo.qm-new-1a2b3c4d" (hidden, so listings of AddOns pass over it).
QString siblingName(const QString& target, const char* role)
{
    const QString folder = platform::path::deletingLastPathComponent(target);
    const QString name = platform::path::lastPathComponent(target);
    for (;;) {
        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
        const QString candidate = platform::path::appendingPathComponent(
            folder, QStringLiteral(".%1.qm-%2-%3").arg(name, QLatin1String(role), tag));
        if (!standsAt(candidate))
            return candidate;
    }
}

} // namespace

bool replaceItemAtPath(const QString& target, const QString& replacement, platform::FWError* error)
{
    if (!standsAt(replacement)) {
        platform::setError(error, platform::FWError(QStringLiteral("Nothing to move in: %1").arg(replacement), 2,
                                                    {{QStringLiteral("NSFilePath"), replacement}}));
        return false;
    }
    const QString incoming = siblingName(target, "new");
    if (!FWFileManager::moveItemAtPath(replacement, incoming, error)) {
        // A copy across file systems may have stopped half way; the
        // replacement itself is still where it was.
        if (standsAt(replacement))
            FWFileManager::removeItemAtPath(incoming);
        return false;
    }
    // From here on a failure hands the replacement back: it may be the only
    // copy of what the caller moves.
    std::optional<QString> aside;
    if (standsAt(target)) {
        aside = siblingName(target, "old");
        if (!FWFileManager::moveItemAtPath(target, *aside, error)) {
            FWFileManager::moveItemAtPath(incoming, replacement);
            return false;
        }
    }
    if (!FWFileManager::moveItemAtPath(incoming, target, error)) {
        if (aside)
            FWFileManager::moveItemAtPath(*aside, target);
        FWFileManager::moveItemAtPath(incoming, replacement);
        return false;
    }
    if (aside)
        FWFileManager::removeItemAtPath(*aside);
    return true;
}

} // namespace mogu
