#include "sources/common/ReplaceItem.h"

#include <QFile>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>

#include "engine/TemporaryFiles.h"
#include "platform/PathString.h"
#include "utility/FWFileManager.h"

namespace tabs {

namespace {

// A hidden name beside `target` that nothing uses yet, such as
// ".Foo.qm-new-1a2b3c4d" (engine/TemporaryFiles.h: scans and listings pass
// over it, and a sweep removes it once a killed replacement left it).
QString siblingName(const QString& target, bool incoming)
{
    const QString folder = platform::path::deletingLastPathComponent(target);
    const QString name = platform::path::lastPathComponent(target);
    for (;;) {
        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
        const QString candidate =
            platform::path::appendingPathComponent(folder, engine::replacementSideName(name, incoming, tag));
        if (!FWFileManager::existsItemOrLinkAtPath(candidate))
            return candidate;
    }
}

// Marks an item under a side name as modified now: a renamed item keeps its
// old time, and a sweep beside it must not take it for one left behind.
void markFresh(const QString& path)
{
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, AT_SYMLINK_NOFOLLOW);
}

} // namespace

bool replaceItemAtPath(const QString& target, const QString& replacement, platform::FWError* error)
{
    if (!FWFileManager::existsItemOrLinkAtPath(replacement)) {
        platform::setError(error, platform::FWError(QStringLiteral("Nothing to move in: %1").arg(replacement), 2,
                                                    {{QStringLiteral("NSFilePath"), replacement}}));
        return false;
    }
    const QString incoming = siblingName(target, true);
    if (!FWFileManager::moveItemAtPath(replacement, incoming, error)) {
        // A copy across file systems may have stopped half way; the
        // replacement itself is still where it was.
        if (FWFileManager::existsItemOrLinkAtPath(replacement))
            FWFileManager::removeItemAtPath(incoming);
        return false;
    }
    // From here on a failure hands the replacement back: it may be the only
    // copy of what the caller moves.
    markFresh(incoming);
    std::optional<QString> aside;
    if (FWFileManager::existsItemOrLinkAtPath(target)) {
        aside = siblingName(target, false);
        if (!FWFileManager::moveItemAtPath(target, *aside, error)) {
            FWFileManager::moveItemAtPath(incoming, replacement);
            return false;
        }
        markFresh(*aside);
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
    if (!FWFileManager::moveItemAtPath(*source, *target)) {
        if (older)
            FWFileManager::moveItemAtPath(*older, *target);
        return false;
    }
    if (older)
        FWFileManager::removeItemAtPath(*older);
    return true;
}

} // namespace tabs
