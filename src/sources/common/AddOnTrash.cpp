/*
 * Swaps an item into the trash by renames, so each step before the final delete can be undone by
 * another rename.
 */
#include "sources/common/AddOnTrash.h"

#include <QUuid>

#include "platform/PathString.h"
#include "utility/FWFileManager.h"

namespace tabs {

bool moveItemToTrash(const QString& addonsFolder, const QString& trashFolder, const QString& name)
{
    const auto source = platform::path::joinContained(addonsFolder, name);
    const auto target = platform::path::joinContained(trashFolder, name);
    if (!source || !target || !FWFileManager::existsItemAtPath(*source))
        return false;

    std::optional<QString> older;
    if (FWFileManager::existsItemAtPath(*target)) {
        // Beside the older copy, so the rename stays on its file system.
        older = *target + QStringLiteral(".old-") + QUuid::createUuid().toString(QUuid::Id128);
        if (!FWFileManager::moveItemAtPath(*target, *older))
            return false;
    }
    // The target path is free by now, whether or not an older copy existed.
    if (!FWFileManager::moveItemAtPath(*source, *target)) {
        if (older)
            FWFileManager::moveItemAtPath(*older, *target);
        return false;
    }
    // The delete comes last and its result is not looked at: the item has already moved, so the
    // call reports success either way.
    if (older)
        FWFileManager::removeItemAtPath(*older);
    return true;
}

} // namespace tabs
