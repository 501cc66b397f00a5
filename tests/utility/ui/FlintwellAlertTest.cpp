/*
 * Checks what an alert displays, how long it lives and when its block runs. A RecordingPresenter
 * must exist before the alert is shown: it collects the call without being passed in, and with a
 * pending answer the test ends the alert through finishAlert(). The block takes a separate path,
 * stored on the alert and run by alertView(), which the tests call directly. The last test shows
 * nothing and watches only the signals around storing the block.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "support/EventLoop.h"
#include "support/RecordingPresenter.h"
#include "utility/ui/FlintwellAlert.h"

using testsupport::RecordingPresenter;

namespace {

TEST(Alert, OneCallAlertShowsTitleAndMessageVerbatimWithOneButton)
{
    RecordingPresenter recorder;
    // Format marks, markup and a line break in one text: any formatting or rich text step on the
    // way would alter it.
    const QString message = QStringLiteral("更新失败: 100% %@ %1 <b>x</b>\n第二行");
    auto alert = Flintwell::showAlertViewWithTitle(QStringLiteral("提示"), message);
    ASSERT_EQ(recorder.alerts.size(), 1);
    const auto& call = recorder.alerts.first();
    EXPECT_FALSE(call.modal);
    EXPECT_FALSE(call.hadWindow);  // attached to no window
    EXPECT_EQ(call.alert.messageText, QStringLiteral("提示"));
    EXPECT_EQ(call.alert.informativeText, message);
    EXPECT_EQ(call.alert.buttons, QStringList{QStringLiteral("确定")});
    EXPECT_EQ(alert->informativeText(), message);
}

TEST(Alert, TheAlertLivesWhileShownEvenWhenTheCallerDropsIt)
{
    RecordingPresenter recorder;
    recorder.answer = RecordingPresenter::Answer::Pending;
    // The returned shared pointer is dropped at the end of this statement, so only a reference
    // held elsewhere can keep the alert alive until finishAlert().
    std::weak_ptr<FWAlert> weak = Flintwell::showAlertViewWithTitle(QStringLiteral("t"), QStringLiteral("m"));
    EXPECT_FALSE(weak.expired());
    recorder.finishAlert(0);
    EXPECT_TRUE(weak.expired());
}

TEST(Alert, BlockFormsOrderTheButtonsAndOnlyStoreTheBlock)
{
    RecordingPresenter recorder;
    recorder.answer = RecordingPresenter::Answer::Pending;
    std::vector<int> calls;
    auto alert = Flintwell::showAlertViewWithTitle(
        QStringLiteral("提示"), QStringLiteral("m"), [&](FWAlert*, int index) { calls.push_back(index); },
        QStringLiteral("取消"), {QStringLiteral("更新"), QStringLiteral("稍后")});
    // The cancel title comes first, so index 0 is cancel and the other titles count from 1 in the
    // order given.
    EXPECT_EQ(recorder.alerts.first().alert.buttons,
              (QStringList{QStringLiteral("取消"), QStringLiteral("更新"), QStringLiteral("稍后")}));
    EXPECT_EQ(alert->delegate(), alert.get());
    EXPECT_TRUE(bool(Flintwell::didDismissBlok(*alert)));

    // Dismissing sends nothing to the alert: the stored block does not run.
    recorder.finishAlert(2);
    EXPECT_TRUE(calls.empty());
    Flintwell::alertView(*alert, 1);
    EXPECT_EQ(calls, std::vector<int>{1});

    // The block adds 10 to tell its calls from the earlier ones and records -1 for a null alert,
    // so the final 10 proves both index 0 and a real pointer.
    auto simple = Flintwell::showAlertViewWithTitle(QStringLiteral("t"), QStringLiteral("m"),
                                                    [&](FWAlert* a, int index) { calls.push_back(a ? index + 10 : -1); });
    EXPECT_EQ(recorder.alerts.last().alert.buttons, QStringList{QStringLiteral("确定")});
    Flintwell::alertView(*simple, 0);
    EXPECT_EQ(calls, (std::vector<int>{1, 10}));
}

TEST(Alert, StoringTheBlockTellsObserversBeforeAndAfter)
{
    FWAlert alert(QStringLiteral("t"), QStringLiteral("m"), {QStringLiteral("确定")});
    QStringList seen;
    // Each entry notes whether a block is stored at the moment of the signal, which shows that the
    // change falls between the two.
    QObject::connect(&alert, &FWAlert::willChangeValueForKey, [&](const QString& key) {
        seen << QStringLiteral("will ") + key + (Flintwell::didDismissBlok(alert) ? " set" : " empty");
    });
    QObject::connect(&alert, &FWAlert::didChangeValueForKey, [&](const QString& key) {
        seen << QStringLiteral("did ") + key + (Flintwell::didDismissBlok(alert) ? " set" : " empty");
    });
    EXPECT_FALSE(Flintwell::didDismissBlok(alert));
    Flintwell::alertView(alert, 0);  // nothing stored: nothing happens
    Flintwell::setDidDismissBlok(alert, [](FWAlert*, int) {});
    EXPECT_EQ(seen, (QStringList{QStringLiteral("will AlertViewDidDismissBlok empty"),
                                 QStringLiteral("did AlertViewDidDismissBlok set")}));
}

} // namespace
