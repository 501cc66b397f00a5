#pragma once

#include <QString>

class QTranslator;

namespace platform {

// Qt's own texts (standard buttons, the folder dialog) in Simplified Chinese,
// the interface's language, whatever the system's language is: installs the
// "qtbase" translation for zh_CN from `directory` (Qt's own translations
// folder when empty; Debian's qt6-translations-l10n fills it). Returns the
// installed translator (the application owns it), or nothing when the
// translation is not there: Qt's texts then stay in English and nothing
// else changes.
QTranslator* installQtTranslations(const QString& directory = {});

} // namespace platform
