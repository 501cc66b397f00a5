#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace platform {

// What an alert shows. Both texts are shown as plain text, exactly as given.
// The first button is the default one; with two or more buttons the second
// one also answers Escape and closing the alert.
struct AlertSpec {
    QString messageText;      // the bold first line (the title)
    QString informativeText;  // the message below it
    QStringList buttons;      // at least one; "确定" when left empty
};

struct FolderPanelSpec {
    QString prompt;            // title of the confirming button
    QString startDirectory;    // where the panel opens; empty: the platform's choice
};

using AlertDone = std::function<void(int buttonIndex)>;
using FolderDone = std::function<void(std::optional<QString> folder)>;

// Everything that opens a modal panel, a sheet or the web browser goes
// through the current presenter, so tests can put a recording one in place
// (tests/support/RecordingPresenter.h) and nothing blocks or leaves the
// machine.
class Presenter {
public:
    virtual ~Presenter() = default;

    // Modal alert panel: returns the index of the pressed button (0 = first).
    // The real one runs a nested event loop, which delivers queued callbacks
    // (downloads, scans, timers) before it returns: callers must check that
    // their controller still exists, and re-read its state, afterwards.
    virtual int runModalAlert(const AlertSpec& alert) = 0;

    // Alert attached to `window` as a sheet (window-modal), or free-standing
    // when `window` is null. Returns at once; `done` (may be empty) gets the
    // pressed button's index later, on the main thread.
    virtual void beginAlert(QWidget* window, const AlertSpec& alert, AlertDone done) = 0;

    // Folder chooser (one folder, no files), as a sheet on `window` or
    // free-standing. Returns at once; `done` gets the folder, or nothing when
    // the user cancelled.
    virtual void beginChooseFolder(QWidget* window, const FolderPanelSpec& panel, FolderDone done) = 0;

    // Opens an address in the default browser. Only ever called with an
    // address isBrowsableUrl() accepted.
    virtual void openUrl(const QUrl& url) = 0;
};

// The presenter in use: the one set for tests, else the real one (QMessageBox,
// QFileDialog, QDesktopServices).
Presenter& presenter();
// Null puts the real one back. The caller keeps ownership. Returns the one
// set before (null: the real one was in use).
Presenter* setPresenter(Presenter* presenter);

// Shorthands for the current presenter.
int runModalAlert(const QString& title, const QString& message, const QStringList& buttons);
void beginAlert(QWidget* window, const QString& title, const QString& message, const QStringList& buttons,
                AlertDone done = {});
void beginChooseFolder(QWidget* window, const QString& prompt, FolderDone done, const QString& startDirectory = {});

// True for an absolute http or https address with a host. Addresses that
// come from documents may name any scheme (file, a custom handler...): only
// these two are ever handed to the browser.
bool isBrowsableUrl(const QUrl& url);
// Opens the address when isBrowsableUrl() accepts it; otherwise logs the
// refusal and returns false.
bool openInBrowser(const QUrl& url);
bool openInBrowser(const QString& address);

// The message box and the folder dialog the real presenter shows, not yet
// shown; exposed so tests can check what they would display without opening them.
std::unique_ptr<QMessageBox> makeAlertBox(QWidget* parent, const AlertSpec& alert);
std::unique_ptr<QFileDialog> makeFolderDialog(QWidget* parent, const FolderPanelSpec& panel);

} // namespace platform
