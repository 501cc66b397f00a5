#pragma once

#include <QString>

#include <optional>

// The addresses and keys the program is built with (CMake cache variables,
// empty by default), with the user's overrides from a configuration file over
// them. An empty text means "not configured": the feature that needs it does
// nothing (no analytics, no update check, no feedback page, no source fetch).
struct BuildSettings {
    QString updateManifestUrl;   // the self-update manifest, ".../qlm_ver_check.json"
    QString feedbackUrl;         // the feedback forum page
    QString analyticsKey;        // 40 lowercase hexadecimal characters
    QString analyticsEndpoint;   // where the analytics client reports
    QString wowboxBaseUrl;       // WowBox service, path "/wowplugin/"
    QString bigfootBaseUrl;      // BigFoot update server, path ending in "/BigFoot/"
    QString euiDescriptionUrl;   // EUI description document, path "/wow/eui.xml"
    QString moguBaseUrl;         // Mogu service

    bool operator==(const BuildSettings&) const = default;
};

// Process-wide and safe to read from any thread.
class BuildConfig {
public:
    BuildConfig() = delete;

    // What the build was configured with.
    static BuildSettings defaults();
    // What is in force now: the defaults until loadConfigurationFile() or
    // setCurrent() changes them.
    static BuildSettings current();
    // Tests set the values directly; forgets what loadConfigurationFile() found.
    static void setCurrent(const BuildSettings& settings);

    // $QUILLMOOR_CONFIG when set, else "Quillmoor/config.json" in the user's
    // configuration folder (~/.config on Linux).
    static QString configurationFilePath();
    // Makes current the defaults with the file's values over them. The file is
    // one JSON object whose keys are the field names above ("updateManifestUrl",
    // ...) with text values; other keys are ignored. A missing file is no error.
    // A file that cannot be used (unreadable, not JSON, not an object, a value
    // that is no text) leaves the defaults in force, is remembered for the
    // texts below and returns false with unreadableFileText() in `error`.
    static bool loadConfigurationFile(const QString& path, QString* error = nullptr);
    // The file the settings come from, as shown: the one last loaded, else
    // where it is looked for; whole and in the system's separators.
    static QString shownConfigurationFilePath();
    // Why the loaded file could not be used (in the interface's language);
    // nothing when it was read, was missing, or none was loaded.
    static std::optional<QString> configurationFileProblem();
    // "无法读取配置文件 <path>：<reason>", for the file that could not be used.
    static QString unreadableFileText();

    // What a feature shows when the setting `key` is empty. With a file that
    // could not be used, unreadableFileText(); else it names the setting and
    // the file's whole path: "未配置<service>地址（<path> 中的 <key>）".
    // `service` is the feature's own word ("魔盒服务", "更新检查"...).
    static QString notConfiguredText(const QString& service, const char* key);
    // For the log: always the "未配置..." form, naming the key (the file's
    // problem was reported at start).
    static QString notConfiguredLogText(const QString& service, const char* key);

    // Shorthands for current().
    static QString updateManifestUrl();
    static QString feedbackUrl();
    static QString analyticsKey();
    static QString analyticsEndpoint();
    static QString wowboxBaseUrl();
    static QString bigfootBaseUrl();
    static QString euiDescriptionUrl();
    static QString moguBaseUrl();
};
