#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <deque>

#include "platform/ui/Presenter.h"

namespace testsupport {

using platform::AlertSpec;
using platform::FolderPanelSpec;

// A presenter for tests: records every alert, folder panel and browser
// opening and answers from a script, so nothing blocks and nothing opens.
// Made, it becomes the current presenter; destroyed, it puts back the one
// that was current before. Main thread only.
class RecordingPresenter final : public platform::Presenter {
public:
    struct AlertCall {
        AlertSpec alert;
        bool modal = false;
        bool hadWindow = false;       // a sheet on a window (false: free-standing)
        QPointer<QWidget> window;
    };
    struct FolderCall {
        FolderPanelSpec panel;
        bool hadWindow = false;
        QPointer<QWidget> window;
    };
    // How sheets and folder panels are answered: Queued posts the scripted
    // answer to the main thread (as a real sheet answers later); Pending keeps
    // them until the test calls finishAlert()/finishFolderPanel().
    enum class Answer { Queued, Pending };

    RecordingPresenter();
    ~RecordingPresenter() override;
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    // What was asked, in order.
    QList<AlertCall> alerts;
    QList<FolderCall> folderPanels;
    QList<QUrl> openedUrls;

    // Script. Modal alerts take the next of modalAnswers (0 when none left);
    // duringModal runs inside each modal alert, standing for what the nested
    // event loop of a real one would deliver.
    std::deque<int> modalAnswers;
    std::function<void()> duringModal;
    Answer answer = Answer::Queued;
    int sheetAnswer = 0;
    std::optional<QString> folderAnswer;  // nothing: the user cancels

    // Answer the oldest pending sheet / folder panel; false when none waits.
    bool finishAlert(int buttonIndex);
    bool finishFolderPanel(std::optional<QString> folder);
    int pendingAlerts() const { return int(m_pendingAlerts.size()); }
    int pendingFolderPanels() const { return int(m_pendingFolders.size()); }

    // The texts of every alert, title and message joined by "\n", for short asserts.
    QStringList alertTexts() const;

    int runModalAlert(const AlertSpec& alert) override;
    void beginAlert(QWidget* window, const AlertSpec& alert, platform::AlertDone done) override;
    void beginChooseFolder(QWidget* window, const FolderPanelSpec& panel, platform::FolderDone done) override;
    void openUrl(const QUrl& url) override;

private:
    platform::Presenter* m_previous;
    std::deque<platform::AlertDone> m_pendingAlerts;
    std::deque<platform::FolderDone> m_pendingFolders;
};

} // namespace testsupport
