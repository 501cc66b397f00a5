/*
 * Shows alerts and folder panels and opens web addresses through one replaceable Presenter. The
 * free functions pack their arguments into a spec and pass it to presenter(), which gives the
 * object installed by setPresenter or else the Qt-backed RealPresenter. The real runModalAlert
 * blocks until its box closes, while the begin methods return with the dialog open and answer
 * later through the done callback. Button order carries meaning: the first is the default, the
 * second the Escape answer.
 */
#include "platform/ui/Presenter.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <utility>

#include "platform/Log.h"

namespace platform {

namespace {

// The list is never empty, which makeAlertBox relies on when it takes the first button.
QStringList buttonTitles(const AlertSpec& alert)
{
    return alert.buttons.isEmpty() ? QStringList{QStringLiteral("确定")} : alert.buttons;
}

int pressedIndex(QMessageBox* box)
{
    // buttons() keeps the order they were added in.
    const QList<QAbstractButton*> buttons = box->buttons();
    // The last of three titles gives 2; without a clicked button indexOf gives -1.
    const int index = int(buttons.indexOf(box->clickedButton()));
    if (index >= 0)
        return index;
    // Closed without a button: the Escape answer.
    return buttons.size() > 1 ? 1 : 0;
}

class RealPresenter final : public Presenter {
public:
    int runModalAlert(const AlertSpec& alert) override
    {
        std::unique_ptr<QMessageBox> box = makeAlertBox(nullptr, alert);
        box->exec();
        // The result of exec() is not used, since QMessageBox gives an opaque value for custom
        // buttons.
        return pressedIndex(box.get());
    }

    void beginAlert(QWidget* window, const AlertSpec& alert, AlertDone done) override
    {
        // Ownership passes from the unique_ptr to the box itself, which deletes itself on close.
        // That deletion is deferred, so the finished handler can still read the clicked button.
        QMessageBox* box = makeAlertBox(window, alert).release();
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QDialog::finished, box, [box, done = std::move(done)](int) {
            if (done)
                done(pressedIndex(box));
        });
        box->open();
    }

    void beginChooseFolder(QWidget* window, const FolderPanelSpec& panel, FolderDone done) override
    {
        QFileDialog* dialog = makeFolderDialog(window, panel).release();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            if (!done)
                return;
            const QStringList chosen = dialog->selectedFiles();
            // The result has to be checked as well, because selectedFiles() can name the current
            // folder even after a cancel.
            if (result == QDialog::Accepted && !chosen.isEmpty())
                done(chosen.first());
            else
                done(std::nullopt);
        });
        dialog->open();
    }

    void openUrl(const QUrl& url) override
    {
        // Checked here too, for callers that reach openUrl without going through openInBrowser.
        if (isBrowsableUrl(url))
            QDesktopServices::openUrl(url);
    }
};

// Not owned: whoever installs a presenter keeps it alive until it is replaced. Null selects the
// real one.
Presenter* g_presenter = nullptr;

} // namespace

std::unique_ptr<QFileDialog> makeFolderDialog(QWidget* parent, const FolderPanelSpec& panel)
{
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // The prompt in Qt's own words when its translation has them ("Open"
    // reads "打开" in the Chinese one), so it matches the rest of the dialog.
    if (!panel.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, QCoreApplication::translate("QFileDialog", qPrintable(panel.prompt)));
    if (!panel.startDirectory.isEmpty())
        dialog->setDirectory(panel.startDirectory);
    return dialog;
}

std::unique_ptr<QMessageBox> makeAlertBox(QWidget* parent, const AlertSpec& alert)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    // Has to come before the search below, because QMessageBox creates the informative label only
    // once it is given such text.
    box->setInformativeText(alert.informativeText);
    // setTextFormat does not reach the informative label, which would
    // otherwise guess rich text (and follow links) from the message.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setOpenExternalLinks(false);
        informative->setText(alert.informativeText);
    }
    QList<QAbstractButton*> buttons;
    const QStringList titles = buttonTitles(alert);
    for (int i = 0; i < titles.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole : i == 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole;
        buttons.append(box->addButton(titles.at(i), role));
    }
    box->setDefaultButton(static_cast<QPushButton*>(buttons.first()));
    // With two or more buttons Escape answers 1, and a lone button answers 0. pressedIndex falls
    // back to the same indexes, so the two must change together.
    box->setEscapeButton(buttons.value(buttons.size() > 1 ? 1 : 0));
    return box;
}

Presenter& presenter()
{
    static RealPresenter real;
    return g_presenter ? *g_presenter : real;
}

// Returns the presenter installed before, so that a caller can put it back afterwards.
Presenter* setPresenter(Presenter* p)
{
    return std::exchange(g_presenter, p);
}

int runModalAlert(const QString& title, const QString& message, const QStringList& buttons)
{
    return presenter().runModalAlert(AlertSpec{title, message, buttons});
}

void beginAlert(QWidget* window, const QString& title, const QString& message, const QStringList& buttons,
                AlertDone done)
{
    presenter().beginAlert(window, AlertSpec{title, message, buttons}, std::move(done));
}

void beginChooseFolder(QWidget* window, const QString& prompt, FolderDone done, const QString& startDirectory)
{
    presenter().beginChooseFolder(window, FolderPanelSpec{prompt, startDirectory}, std::move(done));
}

bool isBrowsableUrl(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
           || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// True means the address was handed to the presenter, not that a browser opened, as openUrl
// reports nothing back.
bool openInBrowser(const QUrl& url)
{
    if (!isBrowsableUrl(url)) {
        QM_LOG() << "not opening in the browser (only http and https addresses):"
                 << url.toDisplayString();
        return false;
    }
    presenter().openUrl(url);
    return true;
}

bool openInBrowser(const QString& address)
{
    // Blanks around the address are dropped, but no scheme is added: "example.com" parses as a
    // relative URL and is refused.
    return openInBrowser(QUrl(address.trimmed()));
}

} // namespace platform
