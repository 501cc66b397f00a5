#include "shell/ui/GameFolder.h"

#include "platform/PathString.h"

#include <QFileInfo>

namespace shell {

GameFolderState gameFolderState(const QString& path)
{
    const QFileInfo folder(path);
    if (path.isEmpty() || !folder.exists())
        return GameFolderState::Missing;
    if (!folder.isDir())
        return GameFolderState::NotAFolder;
    const QString game = platform::path::appendingPathComponent(path, QStringLiteral("World of Warcraft.app"));
    return QFileInfo::exists(game) ? GameFolderState::Valid : GameFolderState::LacksGame;
}

} // namespace shell
