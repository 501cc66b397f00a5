#pragma once

#include <QString>

namespace tabs {

// Moves the item `name` (a path below `addonsFolder`, file or folder) to the
// same path below `trashFolder`, replacing an older copy there. The older
// copy is kept aside until the move has worked and put back when it fails,
// so nothing is lost on the way. False, with nothing changed, when the name
// is refused by platform::path::joinContained below either folder (the
// folders themselves are never moved), when nothing is at the source, or
// when a step fails.
bool moveItemToTrash(const QString& addonsFolder, const QString& trashFolder, const QString& name);

} // namespace tabs
