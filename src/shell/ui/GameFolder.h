#pragma once

#include <QString>
#include <QStringList>

namespace shell {

enum class GameFolderState {
    Missing,     // nothing at the path
    NotAFolder,  // a file (or anything but a folder)
    LacksGame,   // a folder without any of the platform's game markers
    Valid,
};

// Which game a folder may hold. The macOS game is "World of Warcraft.app";
// elsewhere (Linux) the game runs as its Windows build, whose folder holds
// "Wow.exe", or "WowClassic.exe" for the classic game, beside Interface/AddOns.
enum class GamePlatform { MacOS, Other };
GamePlatform currentGamePlatform();

// What makes a folder the game's on that platform, any one of them: on macOS
// "World of Warcraft.app"; elsewhere "Wow.exe", "WowClassic.exe" or
// "World of Warcraft.app" (a copy of the macOS folder).
QStringList gameMarkers(GamePlatform platform = currentGamePlatform());
// The markers for a sentence: "Wow.exe、WowClassic.exe 或 World of Warcraft.app".
QString gameMarkersText(GamePlatform platform = currentGamePlatform());
// The preferences' hint under the folder: "游戏目录中应包含 <markers>".
QString gameFolderHint(GamePlatform platform = currentGamePlatform());
// What a chosen folder lacks, for the alert: "所选文件夹中没有 <markers>".
QString missingGameText(GamePlatform platform = currentGamePlatform());

// What a game folder path names. A link to a folder counts as the folder; a
// marker may be a file or a folder (or a link to either).
GameFolderState gameFolderState(const QString& path, GamePlatform platform = currentGamePlatform());

} // namespace shell
