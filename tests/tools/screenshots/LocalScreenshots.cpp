// The Local tab with a ticked row and a long name, then with its backup tip.
#include "local/LocalTabFixture.h"

#include "ScreenshotFolder.h"

using namespace localtest;

TEST_F(LocalTabTest, Screenshot)
{
    const QString outDir = screenshots::folder();
    // A name ending in ".txt" is installed as a plain file, while another gets "/x.lua" appended
    // and so becomes a folder: "Details" turns into "Details/x.lua", but "notes.txt" stays a loose
    // file among the add-on folders.
    for (const char* name : {"DBM-Core", "Details", "WeakAuras", "BigWigs_Plugins", "Bartender4", "一个名字很长很长很长的插件文件夹用来看省略号的效果如何显示在这一行里面",
                             "Questie", "notes.txt", "Plater", "OmniCC"})
        install(QString::fromUtf8(name) + (QString::fromUtf8(name).endsWith(".txt") ? "" : "/x.lua"), "x");
    open();
    tab->view()->resize(700, 520);
    clickRow("Details", LocalPluginCell::Part::Check);
    testsupport::runFor(50);
    EXPECT_TRUE(tab->view()->grab().save(outDir + "/local_tab.png"));

    Flintwell::setTipOverlayDelay(30);
    // The click comes after the first picture, so that one shows the tab without a tip.
    tab->btnBackup()->click();
    ASSERT_TRUE(waitForTip(QStringLiteral("备份完成")));
    testsupport::runFor(50);
    EXPECT_TRUE(tab->view()->grab().save(outDir + "/local_tab_backup_done.png"));
}
