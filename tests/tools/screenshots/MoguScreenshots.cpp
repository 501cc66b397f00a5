// The Mogu tab's dark view: texts, rows and toggles, two entries installed.
#include "sources/mogu/MoguTabFixture.h"

#include <QPixmap>

#include "platform/ui/DoubleProgressBar.h"

#include "ScreenshotFolder.h"

using namespace mogutest;

TEST_F(MoguTabTest, Screenshot)
{
    QList<Entry> entries;
    const QStringList names = {QStringLiteral("DBM 首领模块"), QStringLiteral("Recount 伤害统计"),
                               QStringLiteral("大脚任务助手"), QStringLiteral("GTFO"), QStringLiteral("WeakAuras 2"),
                               QStringLiteral("魔兽头像增强"), QStringLiteral("背包整合 Bagnon"),
                               QStringLiteral("OmniCC 冷却计时")};
    // The index goes into the version, folder and archive, so the rows differ: i = 2 gives version
    // "7.2.6", folder "AddOn2" and archive "a2.rar".
    for (int i = 0; i < names.size(); ++i)
        entries.append({names[i], QStringLiteral("7.%1.%2").arg(i).arg(i * 3), QStringLiteral("AddOn%1").arg(i),
                        QStringLiteral("a%1.rar").arg(i)});
    // An empty folder is enough to mark an entry as installed here; AddOn1 and AddOn4 belong to
    // the second and fifth names of the list above.
    ASSERT_TRUE(QDir().mkpath(addon(QStringLiteral("AddOn1"))));
    ASSERT_TRUE(QDir().mkpath(addon(QStringLiteral("AddOn4"))));
    // The list is cached under the same number that the served info gives for Plug, and both are
    // in place before the tab is selected.
    cacheList(QStringLiteral("7"), entries);
    serveInfo("Plug=7");
    selectTab();
    ASSERT_TRUE(waitForTip(shownTip()));
    tab->progress()->setMaxValue(1.0);
    tab->progress()->setDoubleValue(0.4);
    QWidget* view = tab->view();
    view->window()->resize(760, 560);
    testsupport::drainEvents();
    EXPECT_TRUE(view->grab().save(screenshots::folder() + QStringLiteral("/MoguViewController.png")));
}
