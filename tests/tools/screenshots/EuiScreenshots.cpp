// The EUI tab's dark view: settings line, optional add-on rows, toggle and
// status, after the incompatible add-ons' alert.
#include "sources/eui/EuiTabFixture.h"

#include <QPixmap>

#include "ScreenshotFolder.h"

using namespace euitest;

TEST_F(EuiTabTest, Screenshot)
{
    server.serve(QString::fromLatin1(kDescriptionPath), description(QStringLiteral(R"(
  <OtherAddOns>
    <A name="Grid" ver="1.2.3" url="other/Grid.zip" dirlist="Grid|Grid_Options" desc="团队框架：简洁的小队与团队头像，支持职责图标、减益高亮与距离检测。"/>
    <A name="Meter" ver="3.0" url="other/Meter.zip" dirlist="Meter" desc="伤害统计"/>
    <A name="Bags" ver="10.2" url="other/Bags.zip" dirlist="Bags" desc="背包整合：所有背包合为一个窗口，按类别排列物品，并可搜索。这段说明较长，用来看看换行之后行高是否跟着变化。"/>
  </OtherAddOns>)")).toUtf8());
    // The two files make up the served EUI list, and OldGrid is named apart from them; the folder
    // of that name installed below gives the alert something to find.
    serveList(QStringLiteral("/line1/dev/"), {{"EUI/a.lua", "a"}, {"EUI/b.lua", "b"}}, {"OldGrid"});
    install("Meter/Meter.toc", "m");
    install("OldGrid/x.lua", "x");
    // The answer to the alert is queued before the tab is selected, since the alert comes up on
    // the way to the tip awaited below.
    presenter.modalAnswers = {0};
    selectTab();
    ASSERT_TRUE(waitForTipStartingWith(QStringLiteral("检测到")));
    tab->progress()->setMaxValue(100);
    tab->progress()->setDoubleValue(40);
    QWidget* view = tab->view();
    view->window()->resize(760, 560);
    // The resize takes effect through pending events, so they are handled before the view is
    // grabbed.
    testsupport::drainEvents();
    EXPECT_TRUE(view->grab().save(screenshots::folder() + QStringLiteral("/EuiViewController.png")));
}
