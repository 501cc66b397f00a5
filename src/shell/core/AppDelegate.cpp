#include "shell/core/AppDelegate.h"

#include "platform/BundleInfo.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PathString.h"
#include "platform/UserDefaults.h"
#include "utility/FWFileManager.h"
#include "utility/FlintwellString.h"

#include <QFileInfo>

#include <atomic>
#include <limits>

using platform::UserDefaults;
namespace path = platform::path;

const QString AppDelegate::kWowPathKey = QStringLiteral("com.kre.wow_path");
const QString AppDelegate::kTabIndexKey = QStringLiteral("com.kre.tab_index");
const QString AppDelegate::kMaxConcurrentCountKey = QStringLiteral("com.kre.maxConcurrentCount");
const QString AppDelegate::kIgnorePluginsKey = QStringLiteral("com.kre.ignorePlugins");
const QString AppDelegate::kIgnoreChangedNotification = QStringLiteral("com.kre.notification.ignore_changged");
const QString AppDelegate::kWowPathChangedNotification = QStringLiteral("com.kre.notification.wowpath_changed");

namespace {
std::atomic<AppDelegate*> g_shared{nullptr};
} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent)
{
    g_shared = this;
}

AppDelegate::~AppDelegate()
{
    AppDelegate* self = this;
    g_shared.compare_exchange_strong(self, nullptr);
}

AppDelegate* AppDelegate::sharedDelegate()
{
    return g_shared.load();
}

std::optional<QString> AppDelegate::wowPath()
{
    const std::optional<QString> stored = UserDefaults::standardUserDefaults().stringForKey(kWowPathKey);
    // A blank text would make every folder relative to the working folder.
    if (Flintwell::isStringEmptyOrBlank(stored))
        return std::nullopt;
    return stored;
}

QString AppDelegate::cachePath()
{
    return path::appendingPathComponent(FWFileManager::pathForCachesDirectory(), platform::BundleInfo::name());
}

std::optional<QString> AppDelegate::addonsPath()
{
    const auto game = wowPath();
    if (!game)
        return std::nullopt;
    return path::appendingPathComponent(*game, QStringLiteral("Interface/AddOns"));
}

std::optional<QString> AppDelegate::fontsPath()
{
    const auto game = wowPath();
    if (!game)
        return std::nullopt;
    return path::appendingPathComponent(*game, QStringLiteral("Fonts"));
}

std::optional<QString> AppDelegate::addOnsTrashPath()
{
    const auto addons = addonsPath();
    if (!addons)
        return std::nullopt;
    return *addons + QStringLiteral("_QuillmoorTrash");
}

std::optional<QString> AppDelegate::addOnsBackupPath()
{
    const auto addons = addonsPath();
    if (!addons)
        return std::nullopt;
    return *addons + QStringLiteral("_QuillmoorBackup");
}

std::optional<QString> AppDelegate::fontsTrashPath()
{
    const auto trash = addOnsTrashPath();
    if (!trash)
        return std::nullopt;
    return path::appendingPathComponent(*trash, QStringLiteral("Fonts"));
}

void AppDelegate::checkAndMakeAddOnsDir()
{
    const auto addons = addonsPath();
    if (!addons)
        return;
    // The user may keep the add-ons elsewhere behind a link: a link to a
    // folder is the folder. Only a plain file in its place is removed; a link
    // (even a dangling one, say to an unmounted disk) is left alone, and the
    // scan that follows reports the missing folder.
    const QFileInfo info(*addons);
    if (info.isDir())
        return;
    if (info.isFile() && !info.isSymLink())
        FWFileManager::removeItemAtPath(*addons);
    FWFileManager::createDirectoriesForPath(*addons);
}

unsigned int AppDelegate::maxConcurrentDownloadCount()
{
    const qint64 stored = UserDefaults::standardUserDefaults().integerForKey(kMaxConcurrentCountKey);
    if (stored <= 0)
        return 5;
    return stored > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                             : static_cast<unsigned int>(stored);
}

QStringList AppDelegate::ignorePlugins()
{
    return ignoreList().order;
}

AppDelegate::IgnoreList& AppDelegate::ignoreList()
{
    if (!m_ignorePlugins) {
        IgnoreList loaded;
        // A stored value that is no list counts as absent.
        if (const auto stored = UserDefaults::standardUserDefaults().arrayForKey(kIgnorePluginsKey)) {
            for (const QVariant& v : *stored)
                loaded.order.append(v.toString());
        }
        loaded.names = QSet<QString>(loaded.order.cbegin(), loaded.order.cend());
        m_ignorePlugins = std::move(loaded);
    }
    return *m_ignorePlugins;
}

bool AppDelegate::isPluginIgnore(const QString& name)
{
    return ignoreList().names.contains(name);
}

bool AppDelegate::isOneOrMoreIgnore(const std::optional<QStringList>& names)
{
    if (!names)
        return false;
    const QSet<QString>& ignored = ignoreList().names;
    for (const QString& n : *names)
        if (ignored.contains(n))
            return true;
    return false;
}

void AppDelegate::addIgnorePlugin(const QString& name)
{
    QM_LOG() << QStringLiteral("====%1").arg(name);
    addIgnorePlugins(QStringList{name});
}

void AppDelegate::removeIgnorePlugin(const QString& name)
{
    removeIgnorePlugins(QStringList{name});
}

void AppDelegate::addIgnorePlugins(const std::optional<QStringList>& names)
{
    IgnoreList& list = ignoreList();
    const qsizetype before = list.order.size();
    if (names) {
        for (const QString& n : *names) {
            if (!list.names.contains(n)) {
                list.names.insert(n);
                list.order.append(n);
            }
        }
    }
    if (list.order.size() != before)
        syncIgnorePlugins();
}

void AppDelegate::removeIgnorePlugins(const std::optional<QStringList>& names)
{
    IgnoreList& list = ignoreList();
    QSet<QString> removed;
    if (names) {
        for (const QString& n : *names)
            if (list.names.remove(n))
                removed.insert(n);
    }
    if (removed.isEmpty())
        return;
    // Every copy of a name goes, as a stored list may hold one twice.
    list.order.removeIf([&removed](const QString& n) { return removed.contains(n); });
    syncIgnorePlugins();
}

// Called by the change operations only when the list changed: every tab that
// observes the notice redraws its boxes and drops its prepared run, so a
// notice for nothing would cost each of them its comparison.
void AppDelegate::syncIgnorePlugins()
{
    // Loading first means a save never erases a list not yet read this run.
    const QStringList& list = ignoreList().order;
    UserDefaults::standardUserDefaults().setObject(QVariant(list), kIgnorePluginsKey);
    platform::NotificationCenter::defaultCenter().postNotification(kIgnoreChangedNotification);
}

void AppDelegate::setLocalPluginFileAttributes(std::optional<ScanResult> attributes)
{
    m_localPluginFileAttributes = std::move(attributes);
}

const std::optional<AppDelegate::ScanResult>& AppDelegate::localPluginFileAttributes() const
{
    return m_localPluginFileAttributes;
}
