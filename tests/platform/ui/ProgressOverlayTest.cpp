/*
 * Checks an overlay widget that covers its host, takes its clicks and fades in and out through the
 * states Hidden, Showing, Shown and Hiding to a finished one. Each test gets a visible host window
 * with one button and puts overlays on it as children. Fades, delayed hides and changes posted
 * from other threads all need the event loop, so the tests run it until a state is reached or the
 * queue is drained. Removal is checked in two steps, first out of the host's lookups and then
 * deletion.
 */
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/MainThread.h"
#include "platform/ui/ProgressOverlay.h"
#include "support/EventLoop.h"

using platform::ProgressOverlay;
using State = ProgressOverlay::State;

namespace {

class ProgressOverlayTest : public ::testing::Test {
protected:
    // The animation time is static and so shared between tests; 20 ms keeps the fades short, and
    // TearDown sets 300 again. The wait for exposure makes sure the window is really up before a
    // test clicks into it or asks what is visible.
    void SetUp() override
    {
        platform::resetShutdownForTesting();
        ProgressOverlay::setDefaultAnimationDuration(20);
        host.resize(400, 300);
        button = new QPushButton(QStringLiteral("按钮"), &host);
        button->setGeometry(10, 10, 120, 30);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    void TearDown() override { ProgressOverlay::setDefaultAnimationDuration(300); }

    // Objects given to deleteLater go away only when this event is delivered, and the tests run no
    // outer event loop that would do it for them.
    static void deliverDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Owns the button and the overlays as their parent, so tests can leave their overlays
    // undeleted; they go when the fixture does.
    QWidget host;
    QPushButton* button = nullptr;
};

TEST_F(ProgressOverlayTest, CoversItsHostOnTopAndFollowsItsSize)
{
    auto* overlay = new ProgressOverlay(&host);
    EXPECT_EQ(overlay->parentWidget(), &host);
    EXPECT_EQ(overlay->mode(), ProgressOverlay::Mode::Busy);
    EXPECT_EQ(overlay->state(), State::Hidden);
    EXPECT_FALSE(overlay->isVisible());

    overlay->showAnimated(false);
    EXPECT_EQ(overlay->state(), State::Shown);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), host.rect());
    // childAt returns the topmost visible child at a point, so getting the overlay at the button's
    // centre means the button is covered.
    EXPECT_EQ(host.childAt(button->geometry().center()), overlay);

    host.resize(640, 480);
    testsupport::drainEvents();
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 640, 480));
}

TEST_F(ProgressOverlayTest, LookupsFollowTheStackingOrder)
{
    EXPECT_EQ(ProgressOverlay::overlayForView(&host), nullptr);
    EXPECT_TRUE(ProgressOverlay::allOverlaysForView(nullptr).isEmpty());
    auto* lower = new ProgressOverlay(&host);
    auto* upper = new ProgressOverlay(&host);
    // Created last, so it lies above both overlays. The lookup must still pass over it and return
    // upper.
    auto* unrelated = new QWidget(&host);  // not an overlay, ignored
    unrelated->show();
    EXPECT_EQ(ProgressOverlay::overlayForView(&host), upper);
    // The list runs from the bottom of the stack to the top, so its last entry is what
    // overlayForView returns.
    EXPECT_EQ(ProgressOverlay::allOverlaysForView(&host), (QList<ProgressOverlay*>{lower, upper}));

    // Showing raises: the lower one becomes the topmost.
    lower->showAnimated(false);
    EXPECT_EQ(ProgressOverlay::overlayForView(&host), lower);
}

TEST_F(ProgressOverlayTest, AnimatedShowAndHideEndFinishedAndStayUnlessMarked)
{
    auto* overlay = new ProgressOverlay(&host);
    QSignalSpy finished(overlay, &ProgressOverlay::finishedHiding);
    overlay->showAnimated(true);
    EXPECT_EQ(overlay->state(), State::Showing);
    ASSERT_TRUE(testsupport::runUntil([&] { return overlay->state() == State::Shown; }));

    overlay->hideAnimated(true);
    EXPECT_EQ(overlay->state(), State::Hiding);
    EXPECT_TRUE(overlay->isVisible());  // still covering while it fades
    ASSERT_TRUE(testsupport::runUntil([&] { return overlay->isFinished(); }));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(ProgressOverlay::overlayForView(&host), overlay);  // finished, not removed
    // Hidden children don't count for childAt, so the finished overlay no longer stands between
    // the point and the button, although it is still a child of the host.
    EXPECT_EQ(host.childAt(button->geometry().center()), button);

    // Shown again after finishing, it comes back.
    overlay->showAnimated(false);
    EXPECT_EQ(overlay->state(), State::Shown);
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(ProgressOverlayTest, RemoveOnHideTakesItOutOfTheView)
{
    QPointer<ProgressOverlay> overlay = new ProgressOverlay(&host);
    overlay->setRemoveFromSuperViewOnHide(true);
    overlay->showAnimated(false);
    overlay->hideAnimated(true);
    EXPECT_EQ(ProgressOverlay::overlayForView(&host), overlay.data());  // not before the hide ends
    // The overlay may be deleted while the loop runs, so the QPointer is tested before it is used.
    ASSERT_TRUE(testsupport::runUntil([&] { return !overlay || overlay->isFinished(); }));
    // It is already out of the host's lookups here, before its deferred delete is delivered below.
    EXPECT_EQ(ProgressOverlay::overlayForView(&host), nullptr);
    deliverDeletes();
    EXPECT_TRUE(overlay.isNull());
}

TEST_F(ProgressOverlayTest, DelayedHideKeepsTheEarliestPendingHide)
{
    auto* overlay = new ProgressOverlay(&host);
    overlay->showAnimated(false);
    overlay->hideAfterDelay(10.0);
    overlay->hideAfterDelay(20.0);  // later: the earlier one stays
    ASSERT_TRUE(overlay->hasPendingHide());
    // Delays are given in seconds and the remaining time in milliseconds: 10.0 becomes at most
    // 10,000. The lower limit of 9,000 allows for a slow machine and still rules out the 20-second
    // hide.
    EXPECT_LE(overlay->pendingHideRemainingMs(), 10000);
    EXPECT_GT(overlay->pendingHideRemainingMs(), 9000);
    overlay->hideAfterDelay(0.05);  // sooner: it wins
    EXPECT_LE(overlay->pendingHideRemainingMs(), 50);
    // The limit of 3 seconds is well under the first delay of 10, so the wait can succeed only if
    // the 50 ms hide took over.
    ASSERT_TRUE(testsupport::runUntil([&] { return overlay->isFinished(); }, 3000));
    EXPECT_FALSE(overlay->hasPendingHide());
}

TEST_F(ProgressOverlayTest, ShowingAgainDropsAPendingHide)
{
    auto* overlay = new ProgressOverlay(&host);
    overlay->showAnimated(false);
    overlay->hideAnimated(false);
    EXPECT_TRUE(overlay->isFinished());
    // The overlay has already finished when this hide is scheduled. It must not survive into the
    // next showing and close it.
    overlay->hideAfterDelay(0.05, false);
    overlay->showAnimated(false);
    EXPECT_FALSE(overlay->hasPendingHide());
    // More than twice the 50 ms delay, so a hide that was still pending would have shown itself by
    // now.
    testsupport::runFor(120);
    EXPECT_EQ(overlay->state(), State::Shown);
}

TEST_F(ProgressOverlayTest, SettersFromABackgroundThreadReachTheWidgetInOrder)
{
    auto* overlay = new ProgressOverlay(&host);
    overlay->showAnimated(false);
    // Eleven progress values from 0.0 to 1.0 are sent in a row. Only if they arrive in the order
    // they were sent is the last one kept 1.0, which is what the check after draining relies on.
    std::thread worker([overlay] {
        overlay->setMode(ProgressOverlay::Mode::Determinate);
        for (int i = 0; i <= 10; ++i)
            overlay->setProgress(float(i) / 10.0f);
        overlay->setLabelText(QStringLiteral("备份中"));
        overlay->setDetailsLabelText(QStringLiteral("AddOns_2024"));
        overlay->hideAfterDelay(0.01, false);
    });
    // After the join, everything the worker sent is waiting in the queue, so the checks before and
    // after draining don't depend on timing.
    worker.join();
    // Nothing has touched the widget yet: the changes wait for the main thread.
    EXPECT_EQ(overlay->mode(), ProgressOverlay::Mode::Busy);
    EXPECT_EQ(overlay->labelText(), QString());
    testsupport::drainEvents();
    EXPECT_EQ(overlay->mode(), ProgressOverlay::Mode::Determinate);
    EXPECT_FLOAT_EQ(overlay->progress(), 1.0f);
    EXPECT_EQ(overlay->labelText(), QStringLiteral("备份中"));
    EXPECT_EQ(overlay->detailsLabelText(), QStringLiteral("AddOns_2024"));
    EXPECT_TRUE(testsupport::runUntil([&] { return overlay->isFinished(); }, 3000));
}

TEST_F(ProgressOverlayTest, ChangesForAnOverlayThatWentAreDropped)
{
    QPointer<ProgressOverlay> overlay = new ProgressOverlay(&host);
    int ran = 0;
    std::thread worker([overlay, &ran] {
        ProgressOverlay::onMainThread(overlay, [&ran](ProgressOverlay& o) {
            ++ran;
            o.setProgress(0.5f);
        });
    });
    worker.join();
    // Deleted after the change was posted but before it could run. The QPointer held by the change
    // is null by then, so the function is not called and ran stays 0.
    delete overlay.data();
    testsupport::drainEvents();
    EXPECT_EQ(ran, 0);

    // The same route with an overlay that is still there, to show that changes do get through when
    // the target exists.
    QPointer<ProgressOverlay> alive = new ProgressOverlay(&host);
    std::thread second([alive] { ProgressOverlay::onMainThread(alive, [](ProgressOverlay& o) { o.setProgress(0.5f); }); });
    second.join();
    testsupport::drainEvents();
    EXPECT_FLOAT_EQ(alive->progress(), 0.5f);
}

TEST_F(ProgressOverlayTest, ProgressIsClampedAndLabelsArePlainText)
{
    auto* overlay = new ProgressOverlay(&host);
    // NaN needs a case of its own because its comparisons are false, so a plain check against 0
    // and 1 would let it pass; it has to end up as 0.
    for (auto [given, kept] : {std::pair{-0.5f, 0.0f}, {0.25f, 0.25f}, {7.0f, 1.0f}, {std::nanf(""), 0.0f}}) {
        overlay->setProgress(given);
        EXPECT_FLOAT_EQ(overlay->progress(), kept) << given;
    }
    overlay->setLabelText(QStringLiteral("<b>%1</b>"));
    overlay->showAnimated(false);
    auto* label = overlay->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(ProgressOverlayTest, AShowingOverlayTakesTheHostsClicks)
{
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // Clicks go to the window and not to the button, since QTest would deliver a click on a widget
    // straight to it, past anything lying on top. The host is a top-level widget, so the button's
    // position in it is also the position in the window.
    QWindow* window = host.windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint onButton = button->geometry().center();

    auto* overlay = new ProgressOverlay(&host);
    overlay->showAnimated(true);  // also while it fades in
    QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
    ASSERT_TRUE(testsupport::runUntil([&] { return overlay->state() == State::Shown; }));
    QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
    EXPECT_EQ(clicks, 0);

    overlay->hideAnimated(false);
    // The same click with the overlay gone does reach the button, which shows that the two before
    // were stopped by the overlay and didn't simply miss.
    QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ProgressOverlayTest, CustomViewTakesTheIndicatorsPlace)
{
    auto* overlay = new ProgressOverlay(&host);
    // Created without a parent; setCustomView makes it a child of the overlay, which owns it from
    // then on. Setting another view deletes it through a deferred delete, so a caller must not
    // keep a plain pointer to it.
    auto* image = new QLabel;
    image->setFixedSize(37, 37);
    overlay->setCustomView(image);
    overlay->setMode(ProgressOverlay::Mode::CustomView);
    overlay->setLabelText(QStringLiteral("完成"));
    overlay->showAnimated(false);
    EXPECT_EQ(image->parentWidget(), overlay);
    EXPECT_TRUE(image->isVisible());

    QPointer<QLabel> replaced = image;
    overlay->setCustomView(new QLabel);
    deliverDeletes();
    EXPECT_TRUE(replaced.isNull());
}

} // namespace
