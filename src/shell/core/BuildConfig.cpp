/*
 * Holds one process-wide set of service addresses and keys, built from compile-time defaults with
 * a JSON file's values laid over them. Loading fills a local copy through the key table and then
 * replaces the shared set as a whole. Each read copies that set under the same mutex, so a caller
 * keeps a stable snapshot. The load has to come before the first read that should see the file's
 * values; until then readers get the defaults.
 */
#include "shell/core/BuildConfig.h"

#include "platform/Log.h"
#include "shell/core/BuildConfigDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStandardPaths>

#include <algorithm>

#include <iterator>

namespace {

// Ties a JSON key to the member it fills, so the loader can assign through the pointer without a
// branch per setting.
struct Field {
    const char* key;
    QString BuildSettings::*member;
};

// One table for the file's keys, so a new setting is one line here.
constexpr Field kFields[] = {
    {"updateManifestUrl", &BuildSettings::updateManifestUrl},
    {"feedbackUrl", &BuildSettings::feedbackUrl},
    {"analyticsKey", &BuildSettings::analyticsKey},
    {"analyticsEndpoint", &BuildSettings::analyticsEndpoint},
    {"wowboxBaseUrl", &BuildSettings::wowboxBaseUrl},
    {"bigfootBaseUrl", &BuildSettings::bigfootBaseUrl},
    {"euiDescriptionUrl", &BuildSettings::euiDescriptionUrl},
    {"moguBaseUrl", &BuildSettings::moguBaseUrl},
};

QMutex g_mutex;

// Hands out a reference to the shared set, so the caller must hold g_mutex for as long as it uses
// it. The defaults are copied in on the first call.
BuildSettings& currentSettings()
{
    static BuildSettings settings = BuildConfig::defaults();
    return settings;
}

} // namespace

BuildSettings BuildConfig::defaults()
{
    BuildSettings s;
    // QStringLiteral works at compile time, so each of these macros must expand to a quoted string
    // literal, even when it is empty.
    s.updateManifestUrl = QStringLiteral(QM_DEFAULT_UPDATE_MANIFEST_URL);
    s.feedbackUrl = QStringLiteral(QM_DEFAULT_FEEDBACK_URL);
    s.analyticsKey = QStringLiteral(QM_DEFAULT_ANALYTICS_KEY);
    s.analyticsEndpoint = QStringLiteral(QM_DEFAULT_ANALYTICS_ENDPOINT);
    s.wowboxBaseUrl = QStringLiteral(QM_DEFAULT_WOWBOX_BASE_URL);
    s.bigfootBaseUrl = QStringLiteral(QM_DEFAULT_BIGFOOT_BASE_URL);
    s.euiDescriptionUrl = QStringLiteral(QM_DEFAULT_EUI_DESCRIPTION_URL);
    s.moguBaseUrl = QStringLiteral(QM_DEFAULT_MOGU_BASE_URL);
    return s;
}

BuildSettings BuildConfig::current()
{
    QMutexLocker lock(&g_mutex);
    return currentSettings();
}

void BuildConfig::setCurrent(const BuildSettings& settings)
{
    QMutexLocker lock(&g_mutex);
    currentSettings() = settings;
}

QString BuildConfig::configurationFilePath()
{
    // A variable that is set but empty counts as unset; any other value is used as it stands.
    const QString fromEnvironment = qEnvironmentVariable("QUILLMOOR_CONFIG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Quillmoor/config.json"));
}

bool BuildConfig::loadConfigurationFile(const QString& path, QString* error)
{
    // Starts from the defaults, not from the current set, so a key removed from the file loses its
    // earlier override on the next load.
    BuildSettings settings = defaults();
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        setCurrent(settings);
        return false;
    };

    QFile file(path);
    if (!file.exists()) {
        setCurrent(settings);
        return true;
    }
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("%1 is not JSON: %2").arg(path, parseError.errorString()));
    // Valid JSON can still be the wrong shape: "[]" parses without error and is turned down here.
    if (!document.isObject())
        return fail(QStringLiteral("%1 does not hold a JSON object").arg(path));

    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The match is exact and case-sensitive: "feedbackurl" is logged as unknown and skipped.
        const auto field = std::find_if(std::begin(kFields), std::end(kFields),
                                        [&](const Field& f) { return it.key() == QLatin1String(f.key); });
        if (field == std::end(kFields)) {
            QM_LOG() << QStringLiteral("configuration: unknown key \"%1\" ignored").arg(it.key());
            continue;
        }
        if (!it.value().isString())
            return fail(QStringLiteral("%1: \"%2\" must be a text").arg(path, it.key()));
        // A present key wins even when blank: "  " trims to an empty text, which replaces a
        // built-in address and switches that setting off.
        settings.*(field->member) = it.value().toString().trimmed();
    }
    setCurrent(settings);
    return true;
}

QString BuildConfig::notConfiguredText(const QString& service, const char* key)
{
    // The three-argument arg() substitutes in one pass, so a "%1" inside a file name stays as it
    // is. With the path "/tmp/my.json" the text names only "my.json".
    return QStringLiteral("未配置%1地址（%2 中的 %3）")
        .arg(service, QFileInfo(configurationFilePath()).fileName(), QLatin1String(key));
}

QString BuildConfig::notConfiguredLogText(const QString& service, const char* key)
{
    return QStringLiteral("未配置%1地址（%2 中的 %3）")
        .arg(service, QDir::toNativeSeparators(configurationFilePath()), QLatin1String(key));
}

// Every shorthand takes the lock and copies the whole set. Code that needs several values to agree
// should call current() once, since setCurrent() may run between two calls.
QString BuildConfig::updateManifestUrl() { return current().updateManifestUrl; }
QString BuildConfig::feedbackUrl() { return current().feedbackUrl; }
QString BuildConfig::analyticsKey() { return current().analyticsKey; }
QString BuildConfig::analyticsEndpoint() { return current().analyticsEndpoint; }
QString BuildConfig::wowboxBaseUrl() { return current().wowboxBaseUrl; }
QString BuildConfig::bigfootBaseUrl() { return current().bigfootBaseUrl; }
QString BuildConfig::euiDescriptionUrl() { return current().euiDescriptionUrl; }
QString BuildConfig::moguBaseUrl() { return current().moguBaseUrl; }
