#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace platform {

// The application's own information: what the bundle's info dictionary
// holds on the desktop platform ("CFBundleName", "CFBundleVersion",
// "CFBundleShortVersionString"), generated at build time.
class BundleInfo {
public:
    static QString name();            // "CFBundleName"
    static QString version();         // "CFBundleVersion", the build number
    static QString shortVersion();    // "CFBundleShortVersionString"
    // The info dictionary's value for one of the three keys; invalid otherwise.
    static QVariant objectForInfoDictionaryKey(const QString& key);
    // Folder holding the program's resources (next to the executable).
    static QString resourcePath();

    // Tests replace the name to see what an empty bundle name would do.
    static void setNameForTesting(const std::optional<QString>& name);
};

} // namespace platform
