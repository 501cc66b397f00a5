#pragma once

#include <QString>

#include "platform/FWError.h"

// The two ways an item takes the place of another here, each keeping the
// old item until the new one is in place, so nothing is lost on the way.
namespace tabs {

// Puts the item at `replacement` (a file or a folder tree, anywhere) in the
// place of `target`, keeping the old target until the new one is there:
// the replacement is first moved beside the target under a hidden name
// (a copy when it lies on another file system), the old target renamed
// aside, the new one renamed into place, and only then the old one removed.
// Any failure puts the old target back and hands the replacement back, so
// `target` is either the old item or the whole new one. The replacement is
// gone on success. False (with the reason in `error`) when the replacement
// is missing or a step failed. Paths must already be checked by the caller.
// The hidden names are those of engine/TemporaryFiles.h, which the scans
// pass over and engine::removeStaleTemporaryFiles sweeps once a killed
// replacement left them.
bool replaceItemAtPath(const QString& target, const QString& replacement, platform::FWError* error = nullptr);

// Moves the item `name` (a path below `addonsFolder`, file or folder) to the
// same path below `trashFolder`, replacing an older copy there. The older
// copy is kept aside until the move has worked and put back when it fails.
// False, with nothing changed, when the name is refused by
// platform::path::joinContained below either folder (the folders themselves
// are never moved), when nothing is at the source, or when a step fails.
bool moveItemToTrash(const QString& addonsFolder, const QString& trashFolder, const QString& name);

} // namespace tabs
