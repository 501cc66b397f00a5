/*
 * Acts as the current presenter while it lives, appending each request to a public list before
 * answering it. Modal alerts are answered on return; sheets and folder panels are answered by a
 * posted call, or parked in a first-in, first-out queue until a finish method is called.
 */
#include "support/RecordingPresenter.h"

#include "platform/MainThread.h"

namespace testsupport {

using namespace platform;

// setPresenter() hands back the presenter it replaces, so nested instances must be destroyed in
// reverse order of creation.
RecordingPresenter::RecordingPresenter()
    : m_previous(setPresenter(this))
{
}

RecordingPresenter::~RecordingPresenter()
{
    setPresenter(m_previous);
}

int RecordingPresenter::runModalAlert(const AlertSpec& alert)
{
    alerts.append(AlertCall{alert, true, false, nullptr});
    // Runs after recording and before the answer is taken, so the hook can inspect this alert or
    // still push its answer.
    if (duringModal)
        duringModal();
    if (modalAnswers.empty())
        return 0;
    const int index = modalAnswers.front();
    modalAnswers.pop_front();
    return index;
}

void RecordingPresenter::beginAlert(QWidget* window, const AlertSpec& alert, AlertDone done)
{
    alerts.append(AlertCall{alert, false, window != nullptr, window});
    if (answer == Answer::Pending) {
        m_pendingAlerts.push_back(std::move(done));
        return;
    }
    // The answer is copied now; changing sheetAnswer before the posted call runs does not affect
    // this alert.
    if (done)
        postToMainThread([done = std::move(done), index = sheetAnswer] { done(index); });
}

void RecordingPresenter::beginChooseFolder(QWidget* window, const FolderPanelSpec& panel, FolderDone done)
{
    folderPanels.append(FolderCall{panel, window != nullptr, window});
    if (answer == Answer::Pending) {
        m_pendingFolders.push_back(std::move(done));
        return;
    }
    if (done)
        postToMainThread([done = std::move(done), folder = folderAnswer] { done(folder); });
}

void RecordingPresenter::openUrl(const QUrl& url)
{
    openedUrls.append(url);
}

bool RecordingPresenter::finishAlert(int buttonIndex)
{
    if (m_pendingAlerts.empty())
        return false;
    // Taken off the queue before it is called, so a callback that opens or finishes another alert
    // finds the queue already updated.
    AlertDone done = std::move(m_pendingAlerts.front());
    m_pendingAlerts.pop_front();
    if (done)
        done(buttonIndex);
    return true;
}

bool RecordingPresenter::finishFolderPanel(std::optional<QString> folder)
{
    if (m_pendingFolders.empty())
        return false;
    FolderDone done = std::move(m_pendingFolders.front());
    m_pendingFolders.pop_front();
    if (done)
        done(std::move(folder));
    return true;
}

QStringList RecordingPresenter::alertTexts() const
{
    QStringList texts;
    for (const AlertCall& call : alerts)
        texts.append(call.alert.messageText + QLatin1Char('\n') + call.alert.informativeText);
    return texts;
}

} // namespace testsupport
