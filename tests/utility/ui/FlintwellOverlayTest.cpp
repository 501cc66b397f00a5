/*
 * Checks the life of progress and tip overlays on a real, visible window. A busy overlay runs
 * until it is hidden; a tip either takes over the topmost running overlay or makes a new one, then
 * hides itself after a delay. A finished tip stays in the view, hidden, until
 * hideProgressOverlays() removes it. Hiding and removal happen over time, so the tests run the
 * event loop until the state they expect is reached. The fixture shortens the shared animation and
 * tip times and sets longer ones afterwards.
 */
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/MainThread.h"
#include "support/EventLoop.h"
#include "utility/ui/FlintwellOverlay.h"

using platform::ProgressOverlay;
using Mode = ProgressOverlay::Mode;

namespace {

class OverlayFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::resetShutdownForTesting();
        // Short times let a tip finish in a fraction of the 3 seconds waitFinished() allows.
        ProgressOverlay::setDefaultAnimationDuration(10);
        Flintwell::setTipOverlayDelay(0.1);
        view.resize(480, 320);
        view.show();
        // A fatal failure here makes the framework skip the test body, so no test runs on a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    void TearDown() override
    {
        // These settings belong to no single overlay and outlast the fixture, so they are set
        // again for whatever runs next in the process.
        ProgressOverlay::setDefaultAnimationDuration(300);
        Flintwell::setTipOverlayDelay(2.0);
    }
    QList<ProgressOverlay*> overlays() const { return ProgressOverlay::allOverlaysForView(&view); }
    // Runs the event loop while waiting, since the hide timer and the animation need it; gives
    // false when the time runs out.
    static bool waitFinished(ProgressOverlay* o, int ms = 3000)
    {
        return testsupport::runUntil([o] { return o->isFinished(); }, ms);
    }

    QWidget view;
};

TEST_F(OverlayFunctions, BusyOverlayIsNewOnTopAndShowing)
{
    EXPECT_EQ(Flintwell::showProgressOverlay(nullptr), nullptr);
    ProgressOverlay* first = Flintwell::showProgressOverlay(&view);
    ProgressOverlay* second = Flintwell::showProgressOverlay(&view);
    // A second call stacks a new overlay instead of reusing the running one, and overlayForView()
    // gives the one on top.
    ASSERT_NE(first, second);
    EXPECT_EQ(ProgressOverlay::overlayForView(&view), second);
    EXPECT_EQ(second->mode(), Mode::Busy);
    EXPECT_TRUE(second->labelText().isEmpty());
    EXPECT_EQ(second->state(), ProgressOverlay::State::Showing);
    EXPECT_FALSE(second->hasPendingHide());
}

TEST_F(OverlayFunctions, TipOverARunningBusyOverlayTakesItOverInPlace)
{
    ProgressOverlay* busy = Flintwell::showProgressOverlay(&view);
    ProgressOverlay* tip = Flintwell::showTipOverlay(&view, QStringLiteral("success"), QStringLiteral("安装成功"));
    // Same object, new content: the spinner turns into the tip, and the overlay that had no
    // pending hide now has one.
    EXPECT_EQ(tip, busy);
    EXPECT_EQ(overlays().size(), 1);
    EXPECT_EQ(tip->mode(), Mode::CustomView);
    EXPECT_EQ(tip->labelText(), QStringLiteral("安装成功"));
    EXPECT_EQ(tip->labelFont().pixelSize(), 14);
    auto* image = qobject_cast<QLabel*>(tip->customView());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(37, 37));
    EXPECT_FALSE(image->pixmap().isNull());
    EXPECT_TRUE(tip->hasPendingHide());

    ASSERT_TRUE(waitFinished(tip));
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(overlays().size(), 1);  // not marked for removal: stays, hidden
}

TEST_F(OverlayFunctions, TipTakesOverOnlyTheTopmostOverlay)
{
    ProgressOverlay* lower = Flintwell::showProgressOverlay(&view);
    ProgressOverlay* upper = Flintwell::showProgressOverlay(&view);
    EXPECT_EQ(Flintwell::showTipOverlay(&view, QStringLiteral("failed"), QStringLiteral("下载失败")), upper);
    ASSERT_TRUE(waitFinished(upper));
    // The lower overlay keeps running without a hide of its own, so whoever showed it still has to
    // hide it.
    EXPECT_EQ(lower->mode(), Mode::Busy);
    EXPECT_FALSE(lower->isFinished());
    EXPECT_TRUE(lower->isVisible());
    EXPECT_FALSE(lower->hasPendingHide());
}

TEST_F(OverlayFunctions, TipOverAFinishedOverlayMakesAndShowsANewOne)
{
    ProgressOverlay* old = Flintwell::showTipOverlay(&view, QStringLiteral("success"), QStringLiteral("备份完成"));
    ASSERT_TRUE(waitFinished(old));
    // The old tip is still in the view but finished, so it is not taken over.
    ProgressOverlay* fresh = Flintwell::showTipOverlay(&view, QStringLiteral("failed"), QStringLiteral("未选择插件"));
    EXPECT_NE(fresh, old);
    EXPECT_EQ(ProgressOverlay::overlayForView(&view), fresh);
    EXPECT_EQ(fresh->state(), ProgressOverlay::State::Showing);
    EXPECT_TRUE(old->isFinished());
    EXPECT_FALSE(old->isVisible());
    ASSERT_TRUE(waitFinished(fresh));
}

TEST_F(OverlayFunctions, ASecondTipDuringAPendingHideDoesNotExtendIt)
{
    // Longer than the fixture's 0.1 s, so that the first tip is still waiting when the second
    // arrives after 300 ms.
    Flintwell::setTipOverlayDelay(0.6);
    QElapsedTimer clock;
    clock.start();
    ProgressOverlay* tip = Flintwell::showTipOverlay(&view, QStringLiteral("success"), QStringLiteral("安装成功"));
    testsupport::runFor(300);
    EXPECT_EQ(Flintwell::showTipOverlay(&view, QStringLiteral("success"), QStringLiteral("操作成功")), tip);
    EXPECT_EQ(tip->labelText(), QStringLiteral("操作成功"));
    // At most 320 ms may remain; a restarted delay would leave about 600. The text changes but the
    // deadline stays.
    EXPECT_LE(tip->pendingHideRemainingMs(), 600 - 300 + 20);
    ASSERT_TRUE(waitFinished(tip));
    // The first tip's hide (0.6 s) decided, not the second's (0.9 s).
    EXPECT_LT(clock.elapsed(), 880);
}

TEST_F(OverlayFunctions, HidingEveryOverlayRemovesEachOnceHidden)
{
    Flintwell::showProgressOverlay(&view);
    ProgressOverlay* second = Flintwell::showProgressOverlay(&view);
    // Hiding is not limited to busy overlays, so one is switched to another mode first.
    second->setMode(Mode::Determinate);
    QPointer<ProgressOverlay> watched = second;
    Flintwell::hideProgressOverlays(&view);
    EXPECT_EQ(overlays().size(), 2);  // leaving once hidden, not at once
    ASSERT_TRUE(testsupport::runUntil([&] { return overlays().isEmpty(); }));
    // Leaving the view's list and being destroyed are separate steps; this delivers deletions
    // still posted, so that the QPointer can be checked for null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    Flintwell::hideProgressOverlays(&view);  // nothing left: nothing happens
    Flintwell::hideProgressOverlays(nullptr);

    // A later tip finds no overlay and makes its own.
    ProgressOverlay* tip = Flintwell::showTipOverlay(&view, QStringLiteral("success"), QStringLiteral("完成"));
    // The list holds the new tip alone, so none of the removed overlays came back.
    EXPECT_EQ(overlays(), QList<ProgressOverlay*>{tip});
}

// Finished tips stay in the view, hidden; hiding every overlay takes them out
// too, so they do not pile up for the whole session.
TEST_F(OverlayFunctions, HidingEveryOverlayAlsoRemovesFinishedOnes)
{
    // Waiting for each tip to finish forces the next call to make a new overlay; otherwise it
    // would take over the running one and the count would stay at 1.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(waitFinished(Flintwell::showTipOverlay(&view, QStringLiteral("success"), QStringLiteral("完成"))));
    QPointer<ProgressOverlay> running = Flintwell::showProgressOverlay(&view);
    // Five finished tips and the running busy overlay.
    ASSERT_EQ(overlays().size(), 6);
    Flintwell::hideProgressOverlays(&view);
    ASSERT_TRUE(testsupport::runUntil([&] { return overlays().isEmpty(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(running.isNull());
    // Looks at the real children of the widget, not only at the list the overlay class reports.
    EXPECT_TRUE(view.findChildren<ProgressOverlay*>().isEmpty());
}

TEST_F(OverlayFunctions, TipWithAnImageTheBundleLacksShowsOnlyTheText)
{
    ProgressOverlay* tip = Flintwell::showTipOverlay(&view, QStringLiteral("no_such_image"), QStringLiteral("提示"));
    // The label is still made when the image is not found, only without a pixmap, so the tip stays
    // in custom view mode with its text.
    auto* image = qobject_cast<QLabel*>(tip->customView());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->pixmap().isNull());
    EXPECT_EQ(tip->labelText(), QStringLiteral("提示"));
    EXPECT_EQ(Flintwell::showTipOverlay(nullptr, QStringLiteral("success"), QStringLiteral("x")), nullptr);
}

} // namespace
