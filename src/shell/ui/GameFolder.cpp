/*
 * Classifies a path by probing it for the platform's marker names, and builds the user-facing
 * texts from that same list, so what the check accepts and what the hint and alert name cannot
 * drift apart.
 */
#include "shell/ui/GameFolder.h"

#include "platform/PathString.h"

#include <QFileInfo>

#include <algorithm>

namespace shell {

GamePlatform currentGamePlatform()
{
#ifdef Q_OS_MACOS
    return GamePlatform::MacOS;
#else
    return GamePlatform::Other;
#endif
}

QStringList gameMarkers(GamePlatform platform)
{
    const QString macGame = QStringLiteral("World of Warcraft.app");
    if (platform == GamePlatform::MacOS)
        return {macGame};
    return {QStringLiteral("Wow.exe"), QStringLiteral("WowClassic.exe"), macGame};
}

QString gameMarkersText(GamePlatform platform)
{
    QStringList markers = gameMarkers(platform);
    const QString last = markers.takeLast();
    // takeLast has already shortened the list: with the single macOS marker nothing remains and
    // the name stands alone, with three the first two are joined before the final one.
    return markers.isEmpty() ? last : markers.join(QStringLiteral("、")) + QStringLiteral(" 或 ") + last;
}

QString gameFolderHint(GamePlatform platform)
{
    return QStringLiteral("游戏目录中应包含 %1").arg(gameMarkersText(platform));
}

QString missingGameText(GamePlatform platform)
{
    return QStringLiteral("所选文件夹中没有 %1").arg(gameMarkersText(platform));
}

GameFolderState gameFolderState(const QString& path, GamePlatform platform)
{
    const QFileInfo folder(path);
    if (path.isEmpty() || !folder.exists())
        return GameFolderState::Missing;
    if (!folder.isDir())
        return GameFolderState::NotAFolder;
    const QStringList markers = gameMarkers(platform);
    // One marker is enough, and exists() follows links, so a dangling link does not count.
    const bool holdsGame = std::any_of(markers.cbegin(), markers.cend(), [&](const QString& marker) {
        return QFileInfo::exists(platform::path::appendingPathComponent(path, marker));
    });
    return holdsGame ? GameFolderState::Valid : GameFolderState::LacksGame;
}

} // namespace shell
