/*
 * Checks AppDelegate's stored settings, its folder paths and the ignore list that its instances
 * keep. Tests that touch settings first create a TempDefaults store, and restart() on it stands
 * for a new run of the program, in which only saved values are left. The ignore list is loaded
 * from that store, and a call that really changes it saves it and posts one notification.
 * IgnoreNotices counts those notifications to tell real changes from calls without effect.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/core/AppDelegate.h"
#include "support/TempDefaults.h"

using platform::UserDefaults;

namespace {

UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

// Counts the ignore-list notices posted while it lives.
struct IgnoreNotices {
    int count = 0;
    platform::NotificationCenter::Token token;
    IgnoreNotices()
    {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            nullptr, AppDelegate::kIgnoreChangedNotification, [this](const platform::Notification&) { ++count; });
    }
    // The observer's function holds this, so it has to go before the count does.
    ~IgnoreNotices() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
};

} // namespace

TEST(AppDelegateData, DownloadConcurrency)
{
    testsupport::TempDefaults store;
    EXPECT_EQ(AppDelegate::maxConcurrentDownloadCount(), 5u);
    // Zero and negative values fall back to 5, and larger ones pass unchanged. The stored number
    // is signed and the result is not, so a plain conversion of -3 would give a huge count.
    const std::pair<qint64, unsigned> cases[] = {{0, 5}, {-3, 5}, {7, 7}, {15, 15}};
    for (const auto& [stored, expected] : cases) {
        defaults().setInteger(stored, AppDelegate::kMaxConcurrentCountKey);
        EXPECT_EQ(AppDelegate::maxConcurrentDownloadCount(), expected) << stored;
    }
}

TEST(AppDelegateData, FolderLayout)
{
    testsupport::TempDefaults store;
    EXPECT_EQ(AppDelegate::addonsPath(), std::nullopt);
    EXPECT_EQ(AppDelegate::fontsPath(), std::nullopt);
    EXPECT_EQ(AppDelegate::addOnsTrashPath(), std::nullopt);
    EXPECT_EQ(AppDelegate::addOnsBackupPath(), std::nullopt);
    EXPECT_EQ(AppDelegate::fontsTrashPath(), std::nullopt);
    // The cache folder does not depend on the game folder, so it has a value even while the others
    // have none.
    EXPECT_TRUE(AppDelegate::cachePath().endsWith("/Quillmoor"));

    // The same folder with and without a closing slash has to give identical paths, with no
    // doubled slash inside.
    for (const QString& game : {QString("/Games/World of Warcraft"), QString("/Games/World of Warcraft/")}) {
        defaults().setObject(game, AppDelegate::kWowPathKey);
        EXPECT_EQ(AppDelegate::addonsPath(), QString("/Games/World of Warcraft/Interface/AddOns"));
        EXPECT_EQ(AppDelegate::fontsPath(), QString("/Games/World of Warcraft/Fonts"));
        // Trash and backup lie beside AddOns and not in it, while the trash for fonts is a
        // subfolder of the add-on trash.
        EXPECT_EQ(AppDelegate::addOnsTrashPath(), QString("/Games/World of Warcraft/Interface/AddOns_QuillmoorTrash"));
        EXPECT_EQ(AppDelegate::addOnsBackupPath(), QString("/Games/World of Warcraft/Interface/AddOns_QuillmoorBackup"));
        EXPECT_EQ(AppDelegate::fontsTrashPath(),
                  QString("/Games/World of Warcraft/Interface/AddOns_QuillmoorTrash/Fonts"));
    }

    // A blank stored folder is no folder, not the working folder.
    for (const QString& blank : {QString(""), QString("  \t")}) {
        defaults().setObject(blank, AppDelegate::kWowPathKey);
        EXPECT_EQ(AppDelegate::wowPath(), std::nullopt);
        EXPECT_EQ(AppDelegate::addonsPath(), std::nullopt);
    }
}

TEST(AppDelegateData, CheckAndMakeAddOnsDir)
{
    testsupport::TempDefaults store;
    QTemporaryDir game;
    const QString addons = game.filePath("Interface/AddOns");

    AppDelegate::checkAndMakeAddOnsDir();  // no game folder: nothing happens
    defaults().setObject(game.path(), AppDelegate::kWowPathKey);

    // Missing: made with its parents.
    AppDelegate::checkAndMakeAddOnsDir();
    EXPECT_TRUE(QFileInfo(addons).isDir());

    // Existing with content: left as it is.
    QFile keep(addons + "/Foo.toc");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("x");
    // Closing writes the content out and releases the file before the folder is checked again.
    keep.close();
    AppDelegate::checkAndMakeAddOnsDir();
    EXPECT_TRUE(QFile::exists(addons + "/Foo.toc"));

    // A plain file in its place becomes an empty folder.
    ASSERT_TRUE(QDir(addons).removeRecursively());
    QFile file(addons);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    AppDelegate::checkAndMakeAddOnsDir();
    EXPECT_TRUE(QFileInfo(addons).isDir());
    EXPECT_TRUE(QDir(addons).isEmpty());

    // A link to a folder elsewhere counts as the folder and keeps pointing there.
    QTemporaryDir elsewhere;
    // Opening for writing is enough to create the file, and the temporary QFile closes it at the
    // end of the statement.
    QFile(elsewhere.filePath("Bar.toc")).open(QIODevice::WriteOnly);
    // The step before left a real folder here, which has to go before a link can take its name.
    ASSERT_TRUE(QDir(addons).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), addons));
    AppDelegate::checkAndMakeAddOnsDir();
    // Two checks are needed: the first shows that the link was not replaced by a folder, the
    // second that the content behind it is still there.
    EXPECT_TRUE(QFileInfo(addons).isSymLink());
    EXPECT_TRUE(QFile::exists(addons + "/Bar.toc"));
}

TEST(AppDelegateData, IgnoreListChangesSaveAndNotify)
{
    testsupport::TempDefaults store;
    {
        // The inner scope ends this delegate before the restart, so the next one can know the list
        // only from the store.
        AppDelegate app;
        IgnoreNotices notices;
        // The repeated A is dropped within a single call, and the whole call posts one
        // notification, not one for each name.
        app.addIgnorePlugins(QStringList{"A", "B", "A"});
        EXPECT_EQ(app.ignorePlugins(), QStringList({"A", "B"}));
        EXPECT_EQ(notices.count, 1);

        // Adding a present name or removing an absent one changes nothing and
        // posts nothing.
        app.addIgnorePlugin("A");
        app.addIgnorePlugins(QStringList{"B", "A"});
        app.removeIgnorePlugin("Z");
        app.removeIgnorePlugins(QStringList{"Z"});
        EXPECT_EQ(app.ignorePlugins(), QStringList({"A", "B"}));
        EXPECT_EQ(notices.count, 1);

        EXPECT_TRUE(app.isPluginIgnore("B"));
        // Names are compared with their case, so b is not B.
        EXPECT_FALSE(app.isPluginIgnore("b"));
        EXPECT_TRUE(app.isOneOrMoreIgnore(QStringList{"x", "B"}));
        // An empty list and a missing one both count as no match.
        EXPECT_FALSE(app.isOneOrMoreIgnore(QStringList{}));
        EXPECT_FALSE(app.isOneOrMoreIgnore(std::nullopt));

        // The snapshot does not follow later changes.
        const QStringList snapshot = app.ignorePlugins();
        app.removeIgnorePlugin("A");
        EXPECT_EQ(snapshot, QStringList({"A", "B"}));
        EXPECT_EQ(app.ignorePlugins(), QStringList({"B"}));
        // Two in all: the first add and the removal of A.
        EXPECT_EQ(notices.count, 2);
    }
    // A new run reads what was stored, as a list even with one name.
    store.restart();
    AppDelegate next;
    EXPECT_TRUE(next.isPluginIgnore("B"));
    EXPECT_EQ(next.ignorePlugins(), QStringList({"B"}));
}

TEST(AppDelegateData, FirstOperationNeverErasesTheStoredList)
{
    testsupport::TempDefaults store;
    defaults().setObject(QStringList{"X", "Y"}, AppDelegate::kIgnorePluginsKey);
    // Drops whatever is held in memory, so the delegate below starts from the saved X and Y.
    store.restart();
    AppDelegate app;
    IgnoreNotices notices;
    // The first calls on a fresh delegate have nothing to remove or add. Saving a list that was
    // not loaded yet would wipe out X and Y here, so neither the store nor the notice count may
    // change.
    app.removeIgnorePlugins(std::nullopt);
    app.addIgnorePlugins(QStringList{});
    EXPECT_EQ(notices.count, 0);
    store.restart();
    EXPECT_EQ(defaults().arrayForKey(AppDelegate::kIgnorePluginsKey), QVariantList({"X", "Y"}));

    // A real change as the next step: Y survives only if the stored list was loaded before X was
    // taken out and the rest saved.
    app.removeIgnorePlugins(QStringList{"X"});
    store.restart();
    EXPECT_EQ(defaults().arrayForKey(AppDelegate::kIgnorePluginsKey), QVariantList({"Y"}));
}

// The tabs put every add-on of a catalogue on the list at once (tens of
// thousands); a stored list may name one twice.
TEST(AppDelegateData, LargeIgnoreListsKeepTheirOrderAndLoseEveryCopy)
{
    testsupport::TempDefaults store;
    defaults().setObject(QStringList{"X", "Y", "X"}, AppDelegate::kIgnorePluginsKey);
    store.restart();
    AppDelegate app;
    QStringList many;
    for (int i = 0; i < 50000; ++i)
        many.append(QStringLiteral("AddOn%1").arg(i));
    app.addIgnorePlugins(many);
    // The three stored entries keep their duplicate X, since loading does not merge names, and the
    // 50000 new ones follow: 50003 in all.
    ASSERT_EQ(app.ignorePlugins().size(), 3 + many.size());
    EXPECT_EQ(app.ignorePlugins().mid(0, 4), QStringList({"X", "Y", "X", "AddOn0"}));
    EXPECT_TRUE(app.isPluginIgnore("AddOn49999"));

    // In this order each name sits at the far end of what is left, so a search from the front for
    // every name would take over a billion comparisons.
    QStringList reversed(many.crbegin(), many.crend());
    reversed.append("X");
    // X is named once but removes both of its copies. From 50003 entries, 50000 and 2 go, and Y
    // alone remains.
    app.removeIgnorePlugins(reversed);
    EXPECT_EQ(app.ignorePlugins(), QStringList({"Y"}));
    EXPECT_FALSE(app.isPluginIgnore("X"));
    EXPECT_FALSE(app.isOneOrMoreIgnore(many));
}

TEST(AppDelegateData, StoredIgnoreListThatIsNoListLoadsEmpty)
{
    testsupport::TempDefaults store;
    // A single string is not taken as a list of one name.
    defaults().setObject(QString("A"), AppDelegate::kIgnorePluginsKey);
    AppDelegate app;
    EXPECT_TRUE(app.ignorePlugins().isEmpty());
}

TEST(AppDelegateData, SharedDelegateIsTheLatestInstance)
{
    {
        AppDelegate app;
        // The shared pointer follows the lifetime of the instance: it is set while app exists and
        // null once app is destroyed, so callers have to expect null.
        EXPECT_EQ(AppDelegate::sharedDelegate(), &app);
    }
    EXPECT_EQ(AppDelegate::sharedDelegate(), nullptr);
}
