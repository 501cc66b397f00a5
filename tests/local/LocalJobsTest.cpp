// The background jobs: backup, delete, delete of all backups, their
// failures, and jobs whose tab goes away while they run.
#include "LocalTabFixture.h"

#include <QDateTime>

#include <memory>
#include <vector>

#include "local/LocalOperations.h"

using namespace localtest;

namespace {

const QDateTime kBackupTime(QDate(2015, 3, 2), QTime(9, 5, 7));
const QString kBackupName = QStringLiteral("AddOns_2015-03-02 09:05:07");

QByteArray binaryContent()
{
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.append(char((i * 37 + 11) % 256));
    return bytes;
}

class LocalJobsTest : public LocalTabTest {
protected:
    void SetUp() override
    {
        LocalTabTest::SetUp();
        LocalViewController::setClockForTesting([] { return kBackupTime; });
    }
    QString backupFolder() const { return backups() + QLatin1Char('/') + kBackupName; }
    // Presses a button and waits for the job it starts to end.
    // Presses a button and waits for the tip its job ends with.
    void press(QPushButton* button)
    {
        const qsizetype before = tips.size();
        button->click();
        ASSERT_TRUE(testsupport::runUntil([&] { return tips.size() > before && !tab->isJobRunning(); }));
        ASSERT_TRUE(waitForJobsToEnd());
    }
};

} // namespace

TEST_F(LocalJobsTest, BackupCopiesTheTickedEntriesIntoADatedFolder)
{
    EXPECT_EQ(local::backupFolderName(kBackupTime), kBackupName);
    install("Foo/Foo.toc", "## Title: Foo\n");
    install("Foo/libs/data.bin", binaryContent());
    install("Foo/.hidden-inside", "kept too");
    install("single.lua", "print(1)\n");
    install("Skip/s.lua", "not ticked");
    install(".DS_Store", "hidden, not listed");
    open();
    ASSERT_EQ(rowNames().size(), 3);
    clickRow("Skip", LocalPluginCell::Part::Check);

    press(tab->btnBackup());
    EXPECT_EQ(tips, QStringList{"success:备份完成"});
    EXPECT_EQ(details.last(), kBackupName);
    EXPECT_TRUE(presenter.alerts.isEmpty());  // a backup asks nothing

    // One value per row, ticked or not: 0, 1/3, 2/3.
    ASSERT_EQ(progress.size(), 3);
    EXPECT_FLOAT_EQ(progress[0], 0.0f);
    EXPECT_FLOAT_EQ(progress[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(progress[2], 2.0f / 3.0f);

    EXPECT_EQ(namesIn(backups()), QStringList{kBackupName});
    EXPECT_EQ(namesIn(backupFolder()), (QStringList{"Foo", "single.lua"}));
    EXPECT_EQ(readFile(backupFolder() + "/Foo/Foo.toc"), QByteArray("## Title: Foo\n"));
    EXPECT_EQ(readFile(backupFolder() + "/Foo/libs/data.bin"), binaryContent());
    EXPECT_EQ(readFile(backupFolder() + "/Foo/.hidden-inside"), QByteArray("kept too"));
    EXPECT_EQ(readFile(backupFolder() + "/single.lua"), QByteArray("print(1)\n"));
    // The originals stay, and the rows are not listed again (ticks kept).
    EXPECT_EQ(readFile(addons() + "/Foo/libs/data.bin"), binaryContent());
    EXPECT_FALSE(checkedAt("Skip"));
}

TEST_F(LocalJobsTest, BackupFailuresAreReportedNotCalledDone)
{
    install("Foo/Foo.toc", "foo");
    install("Gone/g.lua", "g");
    open();

    // The backup folder cannot be made (a file stands in its place).
    ASSERT_TRUE(writeFile(backups(), "in the way"));
    press(tab->btnBackup());
    EXPECT_EQ(tips, QStringList{"failed:备份失败"});
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts[0].alert.messageText, QStringLiteral("备份失败"));
    EXPECT_EQ(presenter.alerts[0].alert.informativeText, QStringLiteral("无法创建备份文件夹：\n") + backupFolder());
    EXPECT_EQ(readFile(backups()), QByteArray("in the way"));
    QFile::remove(backups());

    // An entry gone since the listing: the rest is backed up, the gap named.
    QDir(addons() + "/Gone").removeRecursively();
    tips.clear();
    press(tab->btnBackup());
    EXPECT_EQ(tips, QStringList{"failed:备份失败"});
    EXPECT_EQ(details.last(), kBackupName);
    ASSERT_EQ(presenter.alerts.size(), 2);
    EXPECT_EQ(presenter.alerts[1].alert.informativeText,
              QStringLiteral("以下插件未能备份：\nGone\n\n其余插件已备份到 ") + kBackupName);
    EXPECT_EQ(namesIn(backupFolder()), QStringList{"Foo"});

    // A second backup in the same second adds nothing to the first one's folder.
    install("Gone/g.lua", "back again");
    tips.clear();
    press(tab->btnBackup());
    EXPECT_EQ(tips, QStringList{"failed:备份失败"});
    EXPECT_EQ(namesIn(backupFolder()), QStringList{"Foo"});
    ASSERT_EQ(presenter.alerts.size(), 3);
    EXPECT_EQ(presenter.alerts[2].alert.informativeText, QStringLiteral("备份文件夹已存在：\n") + backupFolder());

    // Nothing could be copied: no empty folder is left to pass for a backup.
    LocalViewController::setClockForTesting([] { return kBackupTime.addSecs(1); });
    QDir(addons()).removeRecursively();
    QDir().mkpath(addons());
    tips.clear();
    press(tab->btnBackup());
    EXPECT_EQ(tips, QStringList{"failed:备份失败"});
    EXPECT_EQ(namesIn(backups()), QStringList{kBackupName});
}

TEST_F(LocalJobsTest, DeleteRemovesTheTickedEntries)
{
    install("Foo/Foo.toc", "foo");
    install("Foo/libs/l.lua", "l");
    install("file.lua", "f");
    install("Keep/k.lua", "k");
    install(".hidden/h.lua", "h");
    open();
    clickRow("Keep", LocalPluginCell::Part::Check);

    press(tab->btnDelete());
    EXPECT_TRUE(presenter.alerts.isEmpty());  // removal for good, without asking
    EXPECT_EQ(tips, QStringList{"success:删除完成"});
    EXPECT_EQ(progress.size(), 3);
    EXPECT_EQ(namesIn(addons()), (QStringList{".hidden", "Keep"}));
    // Listed again: the remaining row, ticked anew.
    EXPECT_EQ(rowNames(), QStringList{"Keep"});
    EXPECT_TRUE(checkedAt("Keep"));

    // Everything ticked: only the hidden entries stay, and the tab is empty.
    tips.clear();
    press(tab->btnDelete());
    EXPECT_EQ(tips, (QStringList{"failed:未发现插件", "success:删除完成"}));
    EXPECT_EQ(namesIn(addons()), QStringList{".hidden"});
    EXPECT_TRUE(rowNames().isEmpty());
    EXPECT_EQ(tab->btnSelectAll()->text(), QStringLiteral("全选（0个插件)"));
}

TEST_F(LocalJobsTest, DeleteThatFailsNamesWhatIsLeft)
{
    install("Stuck/s.lua", "s");
    install("Free/f.lua", "f");
    open();
    Unremovable stuck(addons() + "/Stuck");
    ASSERT_TRUE(stuck.active());
    press(tab->btnDelete());
    EXPECT_EQ(tips, QStringList{"failed:删除失败"});
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts[0].alert.informativeText, QStringLiteral("以下插件未能删除：\nStuck"));
    EXPECT_FALSE(installed("Free"));
    EXPECT_EQ(rowNames(), QStringList{"Stuck"});
}

// An alert naming thousands of entries would freeze the window and stand
// taller than the screen: the first are named, all are counted.
TEST_F(LocalJobsTest, DeleteThatFailsForManyNamesTheFirstAndCountsThem)
{
    std::vector<std::unique_ptr<Unremovable>> stuck;
    for (int i = 0; i < 22; ++i) {
        const QString name = QStringLiteral("Stuck%1").arg(i, 2, 10, QLatin1Char('0'));
        install(name + "/s.lua", "s");
        stuck.push_back(std::make_unique<Unremovable>(addons() + "/" + name));
        ASSERT_TRUE(stuck.back()->active());
    }
    open();
    press(tab->btnDelete());
    ASSERT_EQ(presenter.alerts.size(), 1);
    const QStringList lines = presenter.alerts[0].alert.informativeText.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines.first(), QStringLiteral("以下插件未能删除："));
    EXPECT_TRUE(lines.at(20).startsWith(QStringLiteral("Stuck")));
    EXPECT_EQ(lines.last(), QStringLiteral("…等共 22 个"));
    EXPECT_EQ(rowNames().size(), 22);
}

TEST_F(LocalJobsTest, DeleteBackupsEmptiesTheBackupFolder)
{
    install("Foo/Foo.toc", "foo");
    open();

    // No backup folder, then an empty one: nothing to delete.
    for (bool makeFolder : {false, true}) {
        if (makeFolder)
            QDir().mkpath(backups());
        tips.clear();
        tab->btnDeleteBackups()->click();
        EXPECT_EQ(tips, QStringList{"failed:没有备份"});
        EXPECT_TRUE(presenter.alerts.isEmpty());
    }

    ASSERT_TRUE(writeFile(backups() + "/AddOns_2015-03-01 10:00:00/Foo/Foo.toc", "old"));
    ASSERT_TRUE(writeFile(backups() + "/AddOns_2015-03-02 10:00:00/Bar.lua", "older"));
    ASSERT_TRUE(writeFile(backups() + "/.DS_Store", "hidden"));
    tips.clear();
    press(tab->btnDeleteBackups());
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_EQ(tips, QStringList{"success:删除完成"});
    ASSERT_EQ(progress.size(), 3);
    EXPECT_FLOAT_EQ(progress[2], 2.0f / 3.0f);
    EXPECT_TRUE(QFileInfo(backups()).isDir());
    EXPECT_TRUE(namesIn(backups()).isEmpty());
    EXPECT_TRUE(installed("Foo"));

    // A backup that cannot be removed is named, the others go.
    ASSERT_TRUE(writeFile(backups() + "/AddOns_A/x.lua", "x"));
    ASSERT_TRUE(writeFile(backups() + "/AddOns_B/y.lua", "y"));
    Unremovable stuck(backups() + "/AddOns_A");
    ASSERT_TRUE(stuck.active());
    tips.clear();
    press(tab->btnDeleteBackups());
    EXPECT_EQ(tips, QStringList{"failed:删除失败"});
    EXPECT_EQ(presenter.alerts.last().alert.informativeText, QStringLiteral("以下备份未能删除：\nAddOns_A"));
    EXPECT_EQ(namesIn(backups()), QStringList{"AddOns_A"});
}

TEST_F(LocalJobsTest, AJobKeepsTheRowsItStartedWith)
{
    install("Old/o.lua", "o");
    open();
    JobGate gate;
    LocalViewController::setJobGateForTesting(gate.gate());
    tab->btnDelete()->click();
    ASSERT_TRUE(testsupport::runUntil([&] { return gate.waiting() == 1; }));

    // The tab is shown again meanwhile and lists a new entry, ticked.
    install("New/n.lua", "n");
    tab->onSelected();
    EXPECT_EQ(sortedRowNames(), (QStringList{"New", "Old"}));
    // A second action is refused while the job runs.
    tab->btnBackup()->click();
    tab->onUninstallItem(rowOf("New"));
    testsupport::runFor(20);
    EXPECT_TRUE(installed("New"));

    gate.open();
    ASSERT_TRUE(waitForJobsToEnd());
    ASSERT_TRUE(waitForTip(QStringLiteral("删除完成")));
    EXPECT_FALSE(installed("Old"));
    EXPECT_TRUE(installed("New"));
    EXPECT_FALSE(QFileInfo::exists(backups()));
    EXPECT_EQ(progress, QList<float>{0.0f});
}

TEST_F(LocalJobsTest, TabGoneWhileAJobRunsNeitherCrashesNorReports)
{
    struct Case {
        const char* what;
        std::function<QPushButton*(LocalViewController&)> button;
    };
    const Case cases[] = {
        {"backup", [](LocalViewController& t) { return t.btnBackup(); }},
        {"delete", [](LocalViewController& t) { return t.btnDelete(); }},
        {"delete backups", [](LocalViewController& t) { return t.btnDeleteBackups(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install("Foo/Foo.toc", "foo");
        install("Bar/Bar.toc", "bar");
        ASSERT_TRUE(writeFile(backups() + "/AddOns_old/x.lua", "x"));
        open();
        JobGate gate;
        LocalViewController::setJobGateForTesting(gate.gate());
        presenter.alerts.clear();
        c.button(*tab)->click();
        ASSERT_TRUE(testsupport::runUntil([&] { return gate.waiting() == 1; }));
        QPointer<QWidget> view = tab->view();
        tab.reset();
        EXPECT_TRUE(view.isNull());

        gate.open();
        ASSERT_TRUE(testsupport::runUntil([] { return platform::runningBackgroundJobs() == 0; }));
        testsupport::runFor(20);
        // The work itself is done; nothing is reported.
        EXPECT_TRUE(tips.isEmpty());
        EXPECT_TRUE(progress.isEmpty());
        EXPECT_TRUE(presenter.alerts.isEmpty());
        LocalViewController::setJobGateForTesting({});
    }
    // Installed again before the last case.
    EXPECT_EQ(namesIn(addons()), (QStringList{"Bar", "Foo"}));
    EXPECT_TRUE(namesIn(backups()).isEmpty());
}
