/*
 * Holds the program's service addresses and keys as one shared set of settings, built-in values at
 * first, which a JSON file can replace in part. A load parses the file into a private copy and
 * then swaps settings, path and problem in together under one mutex, so readers on other threads
 * see either the old set or the new one. The message functions read that recorded path and problem
 * back to explain an address that is not set.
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
#include <utility>

namespace {

struct Field {
    const char* key;
    // Pointer to member: a matched key writes straight into its field, so "feedbackUrl" with the
    // value " x " leaves "x" in settings.feedbackUrl.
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

// Guards both function-local statics below. It is not recursive, so code holding it must not call
// a BuildConfig function that locks it again.
QMutex g_mutex;

// Returns a bare reference, so the caller must hold g_mutex for as long as it uses it.
BuildSettings& currentSettings()
{
    static BuildSettings settings = BuildConfig::defaults();
    return settings;
}

// The file last loaded (absolute; empty before any load) and why it could
// not be used.
struct LoadedFile {
    QString path;
    std::optional<QString> problem;
};

LoadedFile& loadedFile()
{
    static LoadedFile loaded;
    return loaded;
}

// Line and column (from 1, in characters) of a byte offset into UTF-8 text.
std::pair<qsizetype, qsizetype> lineAndColumn(const QByteArray& text, qsizetype offset)
{
    const QByteArray before = text.left(qBound<qsizetype>(0, offset, text.size()));
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    // Decoding before counting makes a three-byte Chinese character one column, not three.
    return {before.count('\n') + 1, QString::fromUtf8(before.mid(lineStart)).size() + 1};
}

// Reads the file's values over `settings`; why it cannot be used, if so.
std::optional<QString> readSettings(const QString& path, BuildSettings& settings)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray content = file.readAll();
    // readAll returns whatever it got before a failure; without this check a read error would show
    // up as a JSON error.
    if (file.error() != QFileDevice::NoError)
        return file.errorString();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // Qt's offset lies just past the character the reader stopped at.
        const auto [line, column] = lineAndColumn(content, parseError.offset - 1);
        return QStringLiteral("第 %1 行第 %2 列：%3")
            .arg(QString::number(line), QString::number(column), parseError.errorString());
    }
    if (!document.isObject())
        return QStringLiteral("内容不是 JSON 对象");

    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto field = std::find_if(std::begin(kFields), std::end(kFields),
                                        [&](const Field& f) { return it.key() == QLatin1String(f.key); });
        // Skipped before the type check, so an unknown key may hold a value of any type.
        if (field == std::end(kFields)) {
            QM_LOG() << QStringLiteral("configuration: unknown key \"%1\" ignored").arg(it.key());
            continue;
        }
        // One known key with a number or null rejects the whole file, though keys visited earlier
        // have already been written to `settings`; the caller therefore passes a copy.
        if (!it.value().isString())
            return QStringLiteral("%1 的值不是文本").arg(it.key());
        // An empty text counts as a value and replaces the built-in one.
        settings.*(field->member) = it.value().toString().trimmed();
    }
    return std::nullopt;
}

} // namespace

BuildSettings BuildConfig::defaults()
{
    BuildSettings s;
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
    // Settings given directly come from no file, so an earlier load's path and problem must not
    // appear in messages about them.
    loadedFile() = {};
}

QString BuildConfig::configurationFilePath()
{
    const QString fromEnvironment = qEnvironmentVariable("QUILLMOOR_CONFIG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Quillmoor/config.json"));
}

bool BuildConfig::loadConfigurationFile(const QString& path, QString* error)
{
    // Starts from the defaults, not the current settings, so a key removed from the file returns
    // to its built-in value on reload. A missing file is no problem: the defaults apply and the
    // result is true.
    BuildSettings settings = defaults();
    std::optional<QString> problem;
    if (QFileInfo::exists(path)) {
        BuildSettings fromFile = settings;
        problem = readSettings(path, fromFile);
        if (!problem)
            settings = fromFile;
    }
    {
        // The block ends the lock before unreadableFileText, which takes the same mutex through
        // two other functions and would deadlock.
        QMutexLocker lock(&g_mutex);
        currentSettings() = settings;
        loadedFile() = {QFileInfo(path).absoluteFilePath(), problem};
    }
    if (problem && error)
        *error = unreadableFileText();
    return !problem;
}

QString BuildConfig::shownConfigurationFilePath()
{
    QString path;
    {
        QMutexLocker lock(&g_mutex);
        path = loadedFile().path;
    }
    // No path is recorded before a load or after setCurrent; the place where a file would be
    // looked for is shown instead.
    if (path.isEmpty())
        path = QFileInfo(configurationFilePath()).absoluteFilePath();
    return QDir::toNativeSeparators(path);
}

std::optional<QString> BuildConfig::configurationFileProblem()
{
    QMutexLocker lock(&g_mutex);
    return loadedFile().problem;
}

QString BuildConfig::unreadableFileText()
{
    return QStringLiteral("无法读取配置文件 %1（%2）")
        .arg(shownConfigurationFilePath(), configurationFileProblem().value_or(QString()));
}

QString BuildConfig::notConfiguredText(const QString& service, const char* key)
{
    // A rejected file leaves the defaults in force, so its problem is the likelier reason for a
    // missing address and is told first.
    if (configurationFileProblem())
        return unreadableFileText();
    return notConfiguredLogText(service, key);
}

QString BuildConfig::notConfiguredLogText(const QString& service, const char* key)
{
    // One arg call with all the texts fills the places in a single pass, so a "%3" inside the path
    // stays as it is.
    return QStringLiteral("未配置%1地址（%2 中的 %3）").arg(service, shownConfigurationFilePath(), QLatin1String(key));
}

// Each getter copies the settings under its own lock; values that must belong together should come
// from one current() call.
QString BuildConfig::updateManifestUrl() { return current().updateManifestUrl; }
QString BuildConfig::feedbackUrl() { return current().feedbackUrl; }
QString BuildConfig::analyticsKey() { return current().analyticsKey; }
QString BuildConfig::analyticsEndpoint() { return current().analyticsEndpoint; }
QString BuildConfig::wowboxBaseUrl() { return current().wowboxBaseUrl; }
QString BuildConfig::bigfootBaseUrl() { return current().bigfootBaseUrl; }
QString BuildConfig::euiDescriptionUrl() { return current().euiDescriptionUrl; }
QString BuildConfig::moguBaseUrl() { return current().moguBaseUrl; }
