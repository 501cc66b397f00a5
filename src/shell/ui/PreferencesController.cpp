/*
 * Runs the settings form: loading fills the controls from the stored defaults, and a new download
 * count is written straight back. A chosen folder passes from the browse button through the folder
 * panel to checkPath, which stores it, posts the change notification and then swaps this window
 * for the main one if that is not yet on screen. Clearing the cache deletes and re-measures on a
 * background thread and returns to the main thread for the widgets, with a shared flag and guarded
 * pointers covering a controller destroyed meanwhile.
 */
#include "shell/ui/PreferencesController.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PathString.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Presenter.h"
#include "shell/core/AppDelegate.h"
#include "shell/ui/GameFolder.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/ShellResources.h"
#include "ui_PreferencesController.h"
#include "utility/FWFileManager.h"
#include "utility/FlintwellObject.h"
#include "utility/FlintwellString.h"
#include "utility/ui/FlintwellAlert.h"
#include "utility/ui/FlintwellOverlay.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using platform::UserDefaults;

namespace {

const char* const kPathErrorTitle = "路径错误";
const char* const kPathErrorMessage = "请选择正确的游戏文件夹路径!";

} // namespace

PreferencesController::PreferencesController(QObject* parent) : WindowController(parent)
{
    shell::initResources();
}

PreferencesController::~PreferencesController()
{
    // A cache clearing queued but not yet started sees this and deletes nothing; one already past
    // its check runs to the end.
    m_alive->store(false);
}

QWidget* PreferencesController::loadWindow()
{
    auto* w = new QWidget;
    m_ui = std::make_unique<Ui::PreferencesController>();
    m_ui->setupUi(w);
    m_ui->wowPathHint->setText(shell::gameFolderHint());
    // activated fires only when the user picks an item, so the setCurrentIndex call in
    // windowDidLoad does not write the setting back.
    connect(m_ui->maxConcurrentCount, &QComboBox::activated, this,
            [this](int) { onMaxConcurrentCountAction(m_ui->maxConcurrentCount); });
    connect(m_ui->btnBrowse, &QPushButton::clicked, this, [this] { onBtnAction(m_ui->btnBrowse); });
    connect(m_ui->btnClearCache, &QPushButton::clicked, this, [this] { onBtnAction(m_ui->btnClearCache); });
    return w;
}

void PreferencesController::windowDidLoad()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    m_ui->maxConcurrentCount->setCurrentIndex(
        popUpIndexForCount(defaults.integerForKey(AppDelegate::kMaxConcurrentCountKey)));
    m_ui->wowPath->setText(defaults.stringForKey(AppDelegate::kWowPathKey).value_or(QString()));
    setCacheSize(currentCacheSizeText());
}

QComboBox* PreferencesController::maxConcurrentCount()
{
    // window() loads the layout when needed; before that m_ui is null.
    window();
    return m_ui->maxConcurrentCount;
}

QLineEdit* PreferencesController::wowPath()
{
    window();
    return m_ui->wowPath;
}

QPushButton* PreferencesController::btnClearCache()
{
    window();
    return m_ui->btnClearCache;
}

QPushButton* PreferencesController::btnBrowse()
{
    window();
    return m_ui->btnBrowse;
}

void PreferencesController::setCacheSize(const QString& text)
{
    m_cacheSize = text;
    if (m_ui)
        m_ui->cacheSizeLabel->setText(text);
}

QString PreferencesController::cacheSizeText(qint64 bytes)
{
    // Binary megabytes: 1572864 bytes become 1.5 and print as "1.50MB".
    const float megabytes = float(bytes) * (1.0f / 1024) * (1.0f / 1024);
    return QString::asprintf("%.2fMB", double(megabytes));
}

QString PreferencesController::currentCacheSizeText()
{
    return cacheSizeText(FWFileManager::sizeOfDirectoryAtPath(AppDelegate::cachePath()));
}

int PreferencesController::popUpIndexForCount(qint64 count)
{
    if (count <= 0)
        return 0;
    // Inverse of the 5 * (index + 1) stored by onMaxConcurrentCountAction: 20 gives index 3.
    // Integer division rounds other counts down, so 12 gives 1.
    const qint64 index = count / 5 - 1;
    // An index too big for int becomes -1, which clears the selection, rather than wrapping to
    // some unrelated item.
    return index > std::numeric_limits<int>::max() ? -1 : int(index);
}

void PreferencesController::onMaxConcurrentCountAction(QObject*)
{
    const int index = maxConcurrentCount()->currentIndex();
    // With no item selected the index is -1, which would store a concurrency of 0.
    if (index < 0)
        return;
    UserDefaults::standardUserDefaults().setInteger(5 * (qint64(index) + 1), AppDelegate::kMaxConcurrentCountKey);
}

void PreferencesController::onBtnAction(QObject* sender)
{
    if (!sender)
        return;
    if (sender == btnBrowse()) {
        QPointer<PreferencesController> self(this);
        // The panel opens where the game was last chosen, else in the home folder.
        const QString start = AppDelegate::wowPath().value_or(QDir::homePath());
        platform::beginChooseFolder(
            window(), QStringLiteral("Open"),
            [self](std::optional<QString> folder) {
                // The panel may answer after the controller is gone, or with no folder; neither
                // reaches checkPath, so an empty answer raises no alert.
                if (self && folder)
                    self->checkPath(folder);
            },
            start);
    } else if (sender == btnClearCache()) {
        clearCache();
    }
}

void PreferencesController::clearCache()
{
    QWidget* host = btnClearCache()->parentWidget();
    const QString cache = AppDelegate::cachePath();
    // With an empty bundle name the cache path is the caches folder itself:
    // clearing it would empty every application's cache.
    if (!platform::path::isStrictlyBelow(FWFileManager::pathForCachesDirectory(), cache)) {
        QM_LOG() << QStringLiteral("cache not cleared: %1 is not inside the caches folder").arg(cache);
        Flintwell::showTipOverlay(host, QStringLiteral("failed"), QStringLiteral("缓存目录有误,未清空"));
        return;
    }

    Flintwell::showProgressOverlay(host);
    QPointer<PreferencesController> self(this);
    // The worker tests this shared flag because a QPointer may not be read while the main thread
    // destroys its object; the copied shared_ptr keeps the flag alive past the controller.
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    Flintwell::performBlockInBackground([self, alive, cache] {
        if (!alive->load())
            return;
        FWFileManager::removeItemsInDirectoryAtPath(cache);
        // Measured again here, off the main thread, so files that could not be removed still count
        // in the size shown.
        const QString sizeText = currentCacheSizeText();
        Flintwell::performBlockOnMainThread([self, sizeText] {
            // Back on the main thread the guarded pointer is reliable; the controller may have
            // gone during the deletion.
            if (!self)
                return;
            self->setCacheSize(sizeText);
            Flintwell::showTipOverlay(self->btnClearCache()->parentWidget(), QStringLiteral("success"),
                                      QStringLiteral("缓存已清空"));
        });
    });
}

void PreferencesController::checkPath(const std::optional<QString>& path)
{
    if (Flintwell::isStringEmptyOrBlank(path)) {
        Flintwell::showAlertViewWithTitle(QString::fromUtf8(kPathErrorTitle), QString::fromUtf8(kPathErrorMessage));
        return;
    }
    const QString chosen = *path;
    AppDelegate* delegate = AppDelegate::sharedDelegate();
    RootWindowController* root = delegate ? delegate->rootWindowController() : nullptr;
    const bool mainShown = root && root->isWindowVisible();

    // With nothing stored the optional is empty and compares unequal to any string, so a first
    // choice counts as a change.
    const bool unchanged = chosen == UserDefaults::standardUserDefaults().stringForKey(AppDelegate::kWowPathKey);
    if (unchanged) {
        wowPath()->setText(chosen);
        // Choosing the stored folder again while waiting for a valid one: the
        // user may have fixed its contents, so check it and go on when it holds
        // the game now.
        if (mainShown)
            return;
    }
    // Nothing is stored before this switch, so a refused folder leaves the previous setting in
    // place.
    switch (shell::gameFolderState(chosen)) {
    case shell::GameFolderState::Missing:
    case shell::GameFolderState::NotAFolder:
        return;
    case shell::GameFolderState::LacksGame:
        Flintwell::showAlertViewWithTitle(QString::fromUtf8(kPathErrorTitle),
                                          QString::fromUtf8(kPathErrorMessage) + QLatin1Char('\n')
                                              + shell::missingGameText());
        return;
    case shell::GameFolderState::Valid:
        break;
    }

    QPointer<PreferencesController> self(this);
    if (!unchanged) {
        wowPath()->setText(chosen);
        // Stored before the notification goes out, so observers that read the setting get the new
        // folder.
        UserDefaults::standardUserDefaults().setObject(chosen, AppDelegate::kWowPathKey);
        platform::NotificationCenter::defaultCenter().postNotification(AppDelegate::kWowPathChangedNotification,
                                                                       std::any(chosen));
    }
    // The notice may have run anything (the tabs restart their work): look
    // again before touching the windows.
    if (!self || !delegate || AppDelegate::sharedDelegate() != delegate || !delegate->rootWindowController())
        return;
    // Fetched afresh: an observer may have replaced the main window's controller, leaving the
    // earlier pointer dangling.
    root = delegate->rootWindowController();
    if (!root->isWindowVisible()) {
        // Showing first: on platforms that quit with the last window, closing
        // the only visible one first would end the program.
        root->showWindow();
        close();
    }
}
