// Listing, ticks, uninstall and the tab in the main window.
#include "LocalTabFixture.h"

#include <QAbstractButton>
#include <QButtonGroup>

#include "shell/ui/RootWindowController.h"
#include "shell/ui/TabRegistry.h"

using namespace localtest;

TEST_F(LocalTabTest, ListsFilesAndFoldersButNotHiddenEntries)
{
    install("Foo/Foo.toc", "## Title: Foo\n");
    install("Bar/Bar.lua", "bar");
    install("notes.txt", "a plain file");
    install(".DS_Store", "mac");
    install(".hiddenAddOn/x.lua", "x");
    // A name no path may be built from is not offered for any action.
    install("bad\nname.lua", "control character");

    open();
    EXPECT_EQ(sortedRowNames(), (QStringList{"Bar", "Foo", "notes.txt"}));
    for (const LocalPlugin& plugin : tab->localPlugins()) {
        EXPECT_TRUE(plugin.checked);
        EXPECT_EQ(plugin.controller, tab.get());
    }
    EXPECT_EQ(tab->btnSelectAll()->text(), QStringLiteral("全选（3个插件)"));
    EXPECT_TRUE(tab->btnSelectAll()->isChecked());
    EXPECT_EQ(tab->pluginTable()->model()->rowCount(), 3);
    EXPECT_EQ(tab->pluginTable()->sizeHintForRow(0), LocalPluginListModel::kRowHeight);
    EXPECT_TRUE(tips.isEmpty());
    EXPECT_EQ(tab->listedAddonsPath(), addons());
    EXPECT_EQ(tab->listedBackupPath(), backups());

    // Each showing lists again, with every row ticked anew.
    clickRow("Foo", LocalPluginCell::Part::Check);
    EXPECT_FALSE(checkedAt("Foo"));
    install("Baz/Baz.toc", "baz");
    tab->onSelected();
    EXPECT_EQ(sortedRowNames(), (QStringList{"Bar", "Baz", "Foo", "notes.txt"}));
    EXPECT_TRUE(checkedAt("Foo"));
    EXPECT_EQ(tab->btnSelectAll()->text(), QStringLiteral("全选（4个插件)"));
}

TEST_F(LocalTabTest, NothingToListShowsNoPluginsFound)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"only hidden entries",
         [this] {
             install(".DS_Store", "x");
             install(".git/config", "y");
         }},
        {"empty AddOns folder", [] {}},
        {"no AddOns folder", [this] { QDir(addons()).removeRecursively(); }},
        {"no game folder",
         [] { platform::UserDefaults::standardUserDefaults().removeObjectForKey(AppDelegate::kWowPathKey); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(game).removeRecursively();
        useGameFolder("Game");
        tips.clear();
        c.prepare();
        open();
        EXPECT_TRUE(tab->localPlugins().isEmpty());
        EXPECT_EQ(tab->btnSelectAll()->text(), QStringLiteral("全选（0个插件)"));
        EXPECT_TRUE(tab->btnSelectAll()->isChecked());
        ASSERT_FALSE(tips.isEmpty());
        EXPECT_EQ(tips.last(), QStringLiteral("failed:未发现插件"));

        // With nothing listed, the actions have nothing to work on.
        tab->btnBackup()->click();
        EXPECT_EQ(lastTip(), QStringLiteral("failed:未选择插件"));
        tab->btnDelete()->click();
        EXPECT_EQ(lastTip(), QStringLiteral("failed:未选择插件"));
        EXPECT_TRUE(presenter.alerts.isEmpty());
        tab.reset();
    }
}

TEST_F(LocalTabTest, TicksDriveTheSelectAllBox)
{
    for (const char* name : {"A", "B", "C"})
        install(QString::fromLatin1(name) + "/x.lua", "x");
    open();
    ASSERT_EQ(rowNames().size(), 3);

    // Unticking one row turns the box off at once; ticking it again turns it on.
    clickRow("B", LocalPluginCell::Part::Check);
    EXPECT_FALSE(checkedAt("B"));
    EXPECT_FALSE(tab->btnSelectAll()->isChecked());
    EXPECT_TRUE(tab->hasOneOrMoreChecked());
    clickRow("B", LocalPluginCell::Part::Check);
    EXPECT_TRUE(checkedAt("B"));
    EXPECT_TRUE(tab->btnSelectAll()->isChecked());

    // The box unticks and ticks every row; its title keeps the row count.
    QTest::mouseClick(tab->btnSelectAll(), Qt::LeftButton);
    EXPECT_FALSE(tab->btnSelectAll()->isChecked());
    EXPECT_FALSE(tab->hasOneOrMoreChecked());
    for (const QString& name : rowNames())
        EXPECT_FALSE(checkedAt(name)) << name.toStdString();
    EXPECT_EQ(tab->btnSelectAll()->text(), QStringLiteral("全选（3个插件)"));

    // Nothing ticked: backup and delete refuse without touching anything.
    tab->btnBackup()->click();
    EXPECT_EQ(lastTip(), QStringLiteral("failed:未选择插件"));
    tab->btnDelete()->click();
    EXPECT_EQ(lastTip(), QStringLiteral("failed:未选择插件"));
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(backups()));

    // Ticking one while the box is off keeps it off until all are ticked.
    clickRow("A", LocalPluginCell::Part::Check);
    EXPECT_FALSE(tab->btnSelectAll()->isChecked());
    QTest::mouseClick(tab->btnSelectAll(), Qt::LeftButton);
    EXPECT_TRUE(tab->btnSelectAll()->isChecked());
    for (const QString& name : rowNames())
        EXPECT_TRUE(checkedAt(name)) << name.toStdString();

    // Space on the current row flips its tick, as a click does.
    tab->pluginTable()->setFocus();
    tab->pluginTable()->setCurrentIndex(tab->pluginRows()->index(rowOf("C")));
    QTest::keyClick(tab->pluginTable(), Qt::Key_Space);
    EXPECT_FALSE(checkedAt("C"));
    EXPECT_FALSE(tab->btnSelectAll()->isChecked());

    // Code setting the box does not act on the rows.
    tab->btnSelectAll()->setChecked(true);
    EXPECT_FALSE(checkedAt("C"));
}

TEST_F(LocalTabTest, UninstallRemovesOneEntry)
{
    install("Foo/Foo.toc", "foo");
    install("Foo/libs/lib.lua", "lib");
    install("loose.lua", "a file");
    install("Keep/k.lua", "k");
    open();
    clickRow("Keep", LocalPluginCell::Part::Check);  // a tick the uninstall must not reset

    for (const QString& name : {QStringLiteral("Foo"), QStringLiteral("loose.lua")}) {
        SCOPED_TRACE(name.toStdString());
        tips.clear();
        clickRow(name, LocalPluginCell::Part::Button);
        ASSERT_TRUE(waitForTip(QStringLiteral("卸载成功")));
        EXPECT_EQ(tips, QStringList{"success:卸载成功"});
        EXPECT_FALSE(installed(name));
        EXPECT_EQ(rowOf(name), -1);
    }
    // No new listing: the untouched rows keep their ticks.
    EXPECT_EQ(rowNames(), QStringList{"Keep"});
    EXPECT_FALSE(checkedAt("Keep"));
    EXPECT_FALSE(tab->btnSelectAll()->isChecked());
    EXPECT_EQ(tab->btnSelectAll()->text(), QStringLiteral("全选（1个插件)"));
    EXPECT_EQ(namesIn(addons()), QStringList{"Keep"});
}

TEST_F(LocalTabTest, UninstallThatFailsKeepsTheRowAndSaysSo)
{
    install("Stuck/s.lua", "s");
    install("Other/o.lua", "o");
    open();
    Unremovable stuck(addons() + "/Stuck");
    ASSERT_TRUE(stuck.active());

    clickRow("Stuck", LocalPluginCell::Part::Button);
    ASSERT_TRUE(waitForTip(QStringLiteral("卸载失败")));
    EXPECT_EQ(tips, QStringList{"failed:卸载失败"});
    EXPECT_TRUE(installed("Stuck"));
    EXPECT_GE(rowOf("Stuck"), 0);
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts[0].alert.messageText, QStringLiteral("卸载失败"));
    EXPECT_EQ(presenter.alerts[0].alert.informativeText, QStringLiteral("以下插件未能卸载：\nStuck"));
    EXPECT_TRUE(installed("Other"));
}

TEST_F(LocalTabTest, ActionsKeepToTheFolderTheRowsWereListedFrom)
{
    install("Shared/a.lua", "first game");
    open();
    // Another game folder with an add-on of the same name is chosen while the
    // tab still shows the first one's rows.
    const QString first = addons();
    useGameFolder("Other");
    install("Shared/a.lua", "second game");

    tab->btnDelete()->click();
    ASSERT_TRUE(waitForTip(QStringLiteral("删除完成")));
    EXPECT_FALSE(QFileInfo::exists(first + "/Shared"));
    EXPECT_EQ(readFile(addons() + "/Shared/a.lua"), QByteArray("second game"));
    // The listing after the delete shows the folder now chosen.
    EXPECT_EQ(tab->listedAddonsPath(), addons());
    EXPECT_EQ(rowNames(), QStringList{"Shared"});
}

TEST_F(LocalTabTest, MainWindowListsTheFolderEachTimeTheTabIsShown)
{
    TabRegistry::shared().clear();
    TabRegistry::shared().registerTab(TabRegistry::Local,
                                      [](QObject* parent) { return new LocalViewController(parent); });
    install("Foo/Foo.toc", "foo");
    auto root = std::make_unique<RootWindowController>();
    root->showWindow();
    root->radioGroup()->button(TabRegistry::Local)->click();
    auto* local = qobject_cast<LocalViewController*>(root->existingControllerAtIndex(TabRegistry::Local));
    ASSERT_TRUE(local);
    QStringList names;
    for (const LocalPlugin& plugin : local->localPlugins())
        names.append(plugin.name);
    EXPECT_EQ(names, QStringList{"Foo"});

    install("Bar/Bar.toc", "bar");
    root->radioGroup()->button(TabRegistry::WowBox)->click();
    root->radioGroup()->button(TabRegistry::Local)->click();
    EXPECT_EQ(root->existingControllerAtIndex(TabRegistry::Local), local);
    EXPECT_EQ(local->localPlugins().size(), 2);

    root.reset();
    testsupport::drainEvents();
    TabRegistry::shared().clear();
}
