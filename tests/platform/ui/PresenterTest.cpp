#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTranslator>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "platform/ui/Presenter.h"
#include "platform/ui/QtTranslations.h"
#include "support/EventLoop.h"
#include "support/RecordingPresenter.h"

using platform::AlertSpec;
using testsupport::RecordingPresenter;

namespace {

// Holds what a text can be mangled by: HTML tags, a link, an ampersand, and the placeholders of
// QString::arg and of format strings. It has to reach the screen character for character.
const QString kOutsideText = QStringLiteral("<b>粗体</b> %1 %@ 100% & <a href=\"file:///etc\">链接</a>");

TEST(AlertBox, ShowsBothTextsAsPlainTextWithTheButtonsInOrder)
{
    auto box = platform::makeAlertBox(nullptr, AlertSpec{kOutsideText, kOutsideText, {QStringLiteral("更新"), QStringLiteral("取消")}});
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), kOutsideText);
    // QMessageBox has no accessor for this label, so it is found by the object name Qt gives it.
    // It must be checked for null before use, as the name is an internal detail of Qt.
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(informative->text(), kOutsideText);
    EXPECT_FALSE(informative->openExternalLinks());

    const QList<QAbstractButton*> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0)->text(), QStringLiteral("更新"));
    EXPECT_EQ(buttons.at(1)->text(), QStringLiteral("取消"));
    EXPECT_EQ(box->defaultButton(), buttons.at(0));
    EXPECT_EQ(box->escapeButton(), buttons.at(1));

    // With no buttons given, the box gets a single one of its own, so it can still be answered.
    auto single = platform::makeAlertBox(nullptr, AlertSpec{QStringLiteral("提示"), QString(), {}});
    ASSERT_EQ(single->buttons().size(), 1);
    EXPECT_EQ(single->buttons().first()->text(), QStringLiteral("确定"));
}

// Finds the box through the application's top-level widgets, because beginAlert hands none back.
// Hidden boxes are passed over, so one that was already closed isn't taken for the open one.
QMessageBox* openMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// The real sheet form does not block; its answer is the pressed button's index.
TEST(RealPresenter, SheetReturnsAtOnceAndReportsThePressedButton)
{
    // A press of -1 closes the box without a button. The expected answer is then 1, the index of
    // the second button, which is the one Escape stands for.
    for (auto [press, expected] : {std::pair{0, 0}, {1, 1}, {-1, 1}}) {
        std::optional<int> answer;
        platform::beginAlert(nullptr, QStringLiteral("提示"), QStringLiteral("内容"),
                             {QStringLiteral("更新"), QStringLiteral("取消")}, [&](int i) { answer = i; });
        QMessageBox* box = openMessageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(answer.has_value());
        if (press >= 0)
            box->buttons().at(press)->click();
        else
            box->reject();  // closed without a button: the Escape answer
        // The callback writes to a local of this pass, so it must have run before the pass ends.
        ASSERT_TRUE(testsupport::runUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, expected);
        testsupport::drainEvents();
        // Deferred deletes are asked for by type because, outside a running event loop, ordinary
        // event processing leaves them queued. Boxes waiting to be deleted are then gone before
        // the next pass looks for an open one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(Browser, OnlyHttpAndHttpsAddressesAreOpened)
{
    RecordingPresenter recorder;
    const struct {
        const char* address;
        bool opened;
    } cases[] = {
        {"http://example.test/download", true},
        {"https://example.test/a?b=c#d", true},
        {"HTTPS://example.test/", true},
        {"  https://example.test/trimmed  ", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.test/file", false},
        {"smb://host/share", false},
        {"//example.test/no-scheme", false},
        {"example.test/relative", false},
        {"http:///no-host", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Cleared for each row so that the count is that row's alone. The last row opens nothing,
        // which also leaves the list empty for the QUrl check after the loop.
        recorder.openedUrls.clear();
        EXPECT_EQ(platform::openInBrowser(QString::fromUtf8(c.address)), c.opened) << c.address;
        EXPECT_EQ(recorder.openedUrls.size(), c.opened ? 1 : 0) << c.address;
    }
    EXPECT_FALSE(platform::openInBrowser(QUrl(QStringLiteral("file:///tmp"))));
    EXPECT_TRUE(recorder.openedUrls.isEmpty());
}

TEST(RecordingPresenter, InstallsItselfAndPutsThePreviousOneBack)
{
    // Recorders nest like scopes: each puts back the presenter it found, so they have to be
    // destroyed in the reverse order of their creation.
    platform::Presenter* real = &platform::presenter();
    {
        RecordingPresenter outer;
        EXPECT_EQ(&platform::presenter(), &outer);
        {
            RecordingPresenter inner;
            EXPECT_EQ(&platform::presenter(), &inner);
        }
        EXPECT_EQ(&platform::presenter(), &outer);
    }
    EXPECT_EQ(&platform::presenter(), real);
}

TEST(RecordingPresenter, AnswersModalAlertsFromTheScriptAndRunsTheNestedLoopStandIn)
{
    RecordingPresenter recorder;
    // One scripted answer for two alerts: the first takes the 1, and the second, with the script
    // used up, gets 0, the first button.
    recorder.modalAnswers = {1};
    int nested = 0;
    recorder.duringModal = [&] { ++nested; };
    EXPECT_EQ(platform::runModalAlert(QStringLiteral("提示"), kOutsideText, {QStringLiteral("更新"), QStringLiteral("取消")}), 1);
    EXPECT_EQ(platform::runModalAlert(QStringLiteral("错误"), QStringLiteral("x"), {QStringLiteral("好")}), 0);
    EXPECT_EQ(nested, 2);
    ASSERT_EQ(recorder.alerts.size(), 2);
    EXPECT_TRUE(recorder.alerts.at(0).modal);
    EXPECT_EQ(recorder.alerts.at(0).alert.informativeText, kOutsideText);
    EXPECT_EQ(recorder.alertTexts().at(1), QStringLiteral("错误\nx"));
}

TEST(RecordingPresenter, SheetsAndPanelsAnswerLaterLikeRealOnes)
{
    RecordingPresenter recorder;
    QWidget window;
    recorder.sheetAnswer = 1;
    recorder.folderAnswer = QStringLiteral("/games/World of Warcraft");
    std::optional<int> sheet;
    // The outer optional says whether the panel has answered, the inner one whether a folder was
    // chosen. A cancelled panel is thus an outer value that holds nothing.
    std::optional<std::optional<QString>> folder;
    platform::beginAlert(&window, QStringLiteral("t"), QStringLiteral("m"), {QStringLiteral("a"), QStringLiteral("b")},
                         [&](int i) { sheet = i; });
    platform::beginChooseFolder(&window, QStringLiteral("Open"), [&](std::optional<QString> f) { folder = f; });
    EXPECT_FALSE(sheet || folder);  // never inside the call
    testsupport::drainEvents();
    EXPECT_EQ(sheet, 1);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, QStringLiteral("/games/World of Warcraft"));
    EXPECT_TRUE(recorder.alerts.at(0).hadWindow);
    EXPECT_EQ(recorder.alerts.at(0).window, &window);
    EXPECT_EQ(recorder.folderPanels.at(0).panel.prompt, QStringLiteral("Open"));

    // From here on panels are held back, and draining events no longer answers them;
    // finishFolderPanel does. The alert from before was already answered, so finishAlert finds
    // none waiting and returns false.
    recorder.answer = RecordingPresenter::Answer::Pending;
    folder.reset();
    platform::beginChooseFolder(nullptr, QStringLiteral("Open"), [&](std::optional<QString> f) { folder = f; });
    testsupport::drainEvents();
    EXPECT_EQ(recorder.pendingFolderPanels(), 1);
    EXPECT_FALSE(folder.has_value());
    EXPECT_TRUE(recorder.finishFolderPanel(std::nullopt));  // cancelled
    ASSERT_TRUE(folder.has_value());
    EXPECT_FALSE(folder->has_value());
    EXPECT_FALSE(recorder.finishAlert(0));
}

} // namespace

namespace {

// Asks Qt for the text of its standard button anew at each call, since a button built earlier
// could keep the text of the language it was made in.
QString standardCancelText()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

} // namespace

// Qt's own dialogs speak the interface's language when Qt's translation is
// installed, and nothing breaks when it is missing.
TEST(QtTranslations, QtsOwnTextsInChineseWhenTheTranslationIsThere)
{
    const QString english = standardCancelText();
    QTemporaryDir empty;
    EXPECT_EQ(platform::installQtTranslations(empty.path()), nullptr);
    EXPECT_EQ(standardCancelText(), english);
    // Builds a new dialog each time, for the same reason. The prompt passed in stays "Open"
    // throughout; only the translator turns it into Chinese.
    auto folderPrompt = [] {
        return platform::makeFolderDialog(nullptr, {QStringLiteral("Open"), QString()})->labelText(QFileDialog::Accept);
    };
    EXPECT_EQ(folderPrompt(), "Open");

    QTranslator* translator = platform::installQtTranslations();
    ASSERT_NE(translator, nullptr) << "Qt's Chinese translation (qt6-translations-l10n, scripts/setup) is missing";
    EXPECT_EQ(standardCancelText(), QStringLiteral("取消"));
    EXPECT_EQ(folderPrompt(), QStringLiteral("打开"));
    // Translators apply to the whole process, so one left installed would change the texts seen by
    // later tests in the same run.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}
