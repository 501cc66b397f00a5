#pragma once

#include <QString>

namespace shell {

enum class GameFolderState {
    Missing,     // nothing at the path
    NotAFolder,  // a file (or anything but a folder)
    LacksGame,   // a folder without "World of Warcraft.app"
    Valid,
};

// What a game folder path names. A link to a folder counts as the folder;
// "World of Warcraft.app" may be a file or a folder (or a link to either).
GameFolderState gameFolderState(const QString& path);

} // namespace shell
