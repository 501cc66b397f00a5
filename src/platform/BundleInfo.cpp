/*
 * Answers name and version from build-time macros, and the resource folder from the running Qt
 * application. The name alone can be overridden at run time; the override is shared, guarded by
 * g_mutex, and also seen by key lookups, which go through name().
 */
#include "platform/BundleInfo.h"

#include "platform/BundleInfoValues.h"

#include <QCoreApplication>
#include <QMutex>
#include <optional>

namespace platform {

namespace {
QMutex g_mutex;
std::optional<QString> g_nameOverride;
} // namespace

QString BundleInfo::name()
{
    QMutexLocker lock(&g_mutex);
    // An empty override still counts; only nullopt brings the built-in name back.
    return g_nameOverride ? *g_nameOverride : QStringLiteral(QM_BUNDLE_NAME);
}

QString BundleInfo::version() { return QStringLiteral(QM_BUNDLE_VERSION); }

QString BundleInfo::shortVersion() { return QStringLiteral(QM_BUNDLE_SHORT_VERSION); }

QVariant BundleInfo::objectForInfoDictionaryKey(const QString& key)
{
    if (key == QLatin1String("CFBundleName"))
        return name();
    if (key == QLatin1String("CFBundleVersion"))
        return version();
    if (key == QLatin1String("CFBundleShortVersionString"))
        return shortVersion();
    return {};
}

QString BundleInfo::resourcePath()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

void BundleInfo::setNameForTesting(const std::optional<QString>& value)
{
    QMutexLocker lock(&g_mutex);
    g_nameOverride = value;
}

} // namespace platform
