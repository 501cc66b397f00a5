// The main window on the BigFoot tab as the program shows it: the list from a
// sample server on 127.0.0.1 compared with an AddOns folder, one add-on up
// to date, the others to update.
#include "sources/bigfoot/BigfootTabFixture.h"

#include <QPixmap>

#include "platform/ui/DoubleProgressBar.h"

#include "ScreenshotFolder.h"

using namespace bigfoottest;

TEST_F(BigfootTabTest, Screenshot)
{
    const char* const addOns[][4] = {
        {"DBM-Core", "DBM 首领模块", "首领战斗提示：技能计时条、特别警报与倒计时。", "Tandanu"},
        {"Details", "Details! 伤害统计", "伤害、治疗与承受伤害的统计窗口。", "Terciob"},
        {"WeakAuras", "WeakAuras 2", "自定义提示框架：按条件显示图标、计时条与文字。这段说明较长，用来看看换行之后行高是否跟着变化。",
         "Mirrored"},
        {"Grid", "Grid 团队框架", "简洁的小队与团队头像。", "Pastamancer"},
    };
    QList<SampleAddOn> list;
    for (const auto& a : addOns) {
        SampleAddOn addOn;
        addOn.name = QString::fromUtf8(a[0]);
        addOn.attributes = {{"Title-zhCN", QString::fromUtf8(a[1])}, {"Author", QString::fromUtf8(a[3])}};
        addOn.notes = QString::fromUtf8(a[2]);
        addOn.files = {{*addOn.name + ".toc", "## Title: " + QByteArray(a[0]) + "\n"},
                       {*addOn.name + ".lua", "-- " + QByteArray(a[0]) + "\n"}};
        list.append(addOn);
    }
    installUpToDate(list[1]);
    ASSERT_TRUE(bigfootsample::serve(server, list));
    selectTab();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    tab->progress()->setMaxValue(1.0);
    tab->progress()->setDoubleValue(0.4);
    root->window()->resize(900, 640);
    testsupport::drainEvents();
    EXPECT_TRUE(root->window()->grab().save(screenshots::folder() + QStringLiteral("/main-bigfoot-tab.png")));
}
