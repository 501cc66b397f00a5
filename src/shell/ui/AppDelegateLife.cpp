// The life side of AppDelegate: launch, re-open, termination, the game-folder
// check, the menu actions and the self-update check.
#include "shell/core/AppDelegate.h"

#include "platform/Analytics.h"
#include "platform/BundleInfo.h"
#include "platform/LeadingInteger.h"
#include "platform/Log.h"
#include "platform/ui/Presenter.h"
#include "request/HTTPRequestOperations.h"
#include "request/HttpRequestManager.h"
#include "shell/core/BuildConfig.h"
#include "shell/ui/GameFolder.h"
#include "shell/ui/MainMenu.h"
#include "shell/ui/PreferencesController.h"
#include "shell/ui/QuitPolicy.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/ShellResources.h"
#include "shell/ui/UpdateWindowController.h"
#include "utility/FlintwellObject.h"
#include "utility/ui/FlintwellAlert.h"

#include <QApplication>
#include <QMenuBar>

namespace {

// Stands in for the delegate on the request-manager notification: the
// delegate's class is shared with the core library, which has no request layer.
class DelegateRequestObserver : public QObject, public HTTPRequestOperations {
public:
    explicit DelegateRequestObserver(QObject* parent) : QObject(parent) {}
};

HTTPRequestOperations* requestObserver(QObject* object)
{
    return dynamic_cast<HTTPRequestOperations*>(object);
}

} // namespace

RootWindowController* AppDelegate::rootWindowController() const { return m_rootWindowController; }
PreferencesController* AppDelegate::preferences() const { return m_preferences; }
UpdateWindowController* AppDelegate::update() const { return m_update; }
MainMenu* AppDelegate::mainMenu() const { return m_mainMenu; }

void AppDelegate::loadMainMenu()
{
    if (!m_mainMenu)
        m_mainMenu = new MainMenu(this);
}

void AppDelegate::applicationDidFinishLaunching()
{
    shell::initResources();
    // What the platform does before it calls the delegate: the main menu.
    loadMainMenu();

    // 1. The request-manager notification.
    if (!m_requestObserver)
        m_requestObserver = new DelegateRequestObserver(this);
    requestObserver(m_requestObserver)->registerRequestManagerObserver();
    const QString wowboxBase = BuildConfig::wowboxBaseUrl();
    HttpRequestManager::setDefaultPostAddress(wowboxBase.isEmpty() ? std::nullopt : std::optional(wowboxBase));

    // 2. Usage analytics (quiet without a key and an endpoint).
    platform::Analytics::shared().startWithAppKey(BuildConfig::analyticsKey(), BuildConfig::analyticsEndpoint());

    // 3. The silent self-update check; it only queues a request.
    checkForUpdates(nullptr);

    // 4. The main window controller; its window is not loaded yet.
    if (!m_rootWindowController) {
        m_rootWindowController = new RootWindowController(this);
        if (!shell::desktopHasDock())
            m_rootWindowController->setMenuBar(m_mainMenu->menuBar());
    }

    // 5. The main window, or the preferences until a valid folder is chosen.
    const bool valid = checkWowPath();
    // The check's alert runs a nested event loop: look again afterwards.
    if (!m_rootWindowController)
        return;
    if (valid)
        m_rootWindowController->showWindow();
    else
        showPreferences(this);
}

bool AppDelegate::applicationShouldHandleReopen(bool)
{
    platform::logMethodTrace("-[AppDelegate applicationShouldHandleReopen:hasVisibleWindows:]");
    if (checkWowPath()) {
        if (m_rootWindowController && !m_rootWindowController->isWindowVisible())
            m_rootWindowController->showWindow();
    } else {
        showPreferences(this);
    }
    return true;
}

void AppDelegate::reopenFromAnotherStart()
{
    applicationShouldHandleReopen(shell::QuitPolicy::anyWindowShown());
    for (WindowController* controller : {static_cast<WindowController*>(m_rootWindowController.data()),
                                         static_cast<WindowController*>(m_preferences.data())}) {
        if (!controller || !controller->isWindowVisible())
            continue;
        QWidget* w = controller->window();
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->raise();
        w->activateWindow();
    }
}

void AppDelegate::applicationWillTerminate()
{
    if (HTTPRequestOperations* observer = requestObserver(m_requestObserver))
        observer->unregisterRequestManagerObserver();
}

bool AppDelegate::checkWowPath()
{
    const std::optional<QString> stored = wowPath();
    if (!stored)
        return false;
    switch (shell::gameFolderState(*stored)) {
    case shell::GameFolderState::Valid:
        return true;
    case shell::GameFolderState::LacksGame:
        platform::runModalAlert(QStringLiteral("错误"), QStringLiteral("游戏目录设置错误,请重新设置！"),
                                {QStringLiteral("好")});
        return false;
    case shell::GameFolderState::Missing:
    case shell::GameFolderState::NotAFolder:
        return false;
    }
    return false;
}

void AppDelegate::showPreferences(QObject*)
{
    if (!m_preferences)
        m_preferences = new PreferencesController(this);
    m_preferences->showWindow();
}

void AppDelegate::openFeedback(QObject*)
{
    const QString address = BuildConfig::feedbackUrl();
    if (platform::isBrowsableUrl(QUrl(address))) {
        platform::openInBrowser(address);
        return;
    }
    // Say why nothing opens instead of doing nothing.
    const QString service = QStringLiteral("意见反馈");
    QString message;
    if (address.isEmpty()) {
        message = BuildConfig::notConfiguredText(service, "feedbackUrl");
        QM_LOG() << BuildConfig::notConfiguredLogText(service, "feedbackUrl");
    } else {
        message = QStringLiteral("意见反馈地址不是网页地址（%1 中的 feedbackUrl）")
                      .arg(BuildConfig::shownConfigurationFilePath());
        QM_LOG() << QStringLiteral("feedback address refused (not an http or https address): %1").arg(address);
    }
    Flintwell::showAlertViewWithTitle(service, message);
}

namespace {

const char* const kUpdateCheckService = "更新检查";
const char* const kUpdateCheckFailedTitle = "检查更新失败";

// The build number of a manifest or bundle value: a text's leading decimal
// integer (blanks and a sign allowed before it), a number's integer part.
// Nothing for a text that does not start so, or for any other kind of value.
// Saturates instead of wrapping.
std::optional<qint64> buildNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return platform::leadingDecimalIntegerIfAny<qint64>(value.toString());
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (!(d == d))
            return std::nullopt;
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

// Why an ended manifest request gives no build number to compare, for the
// alert; nothing when the manifest is readable.
std::optional<QString> updateCheckFailure(const platform::HttpRequestPtr& request,
                                          const std::optional<QVariantMap>& manifest,
                                          const std::optional<platform::FWError>& error)
{
    if (!request || request->error()) {
        const QString reason = request && request->error() ? request->error()->localizedDescription() : QString();
        QM_LOG() << QStringLiteral("update check failed: %1").arg(reason);
        // A reply above the document cap came, but is no manifest.
        if (request && request->error()->code == platform::HttpErrorTooLarge)
            return QStringLiteral("更新信息无法识别。");
        return QStringLiteral("无法连接更新服务器，请检查网络后重试。");
    }
    const int status = request->responseStatusCode();
    if (status < 200 || status > 299) {
        QM_LOG() << QStringLiteral("update check failed: HTTP status %1").arg(status);
        return QStringLiteral("更新服务器返回了错误（HTTP %1）。").arg(status);
    }
    if (!manifest || error || !buildNumber(manifest->value(QStringLiteral("ver")))) {
        QM_LOG() << QStringLiteral("update check failed: the manifest has no readable \"ver\"");
        return QStringLiteral("更新信息无法识别。");
    }
    return std::nullopt;
}

} // namespace

void AppDelegate::checkForUpdates(QObject* sender)
{
    const bool silent = sender == nullptr;
    QPointer<AppDelegate> self(this);
    const QString address = BuildConfig::updateManifestUrl();
    if (address.isEmpty()) {
        const QString service = QString::fromUtf8(kUpdateCheckService);
        QM_LOG() << BuildConfig::notConfiguredLogText(service, "updateManifestUrl");
        const QString failure = BuildConfig::notConfiguredText(service, "updateManifestUrl");
        Flintwell::performBlockOnMainThreadLater([self, failure, silent] {
            if (self)
                self->updateCheckFinished(std::nullopt, failure, silent);
        });
        return;
    }
    // Read off the main thread (a manifest may be as large as any document);
    // only the members the check and the update window use come back.
    struct ManifestRead {
        std::optional<QVariantMap> manifest;
        std::optional<platform::FWError> error;
    };
    HTTPRequestOperations::startGetRequestWithUrl<ManifestRead>(
        address,
        [](const std::optional<QVariantMap>& manifest, const std::optional<platform::FWError>& error) {
            ManifestRead read{std::nullopt, error};
            if (manifest) {
                read.manifest.emplace();
                for (const char* key : {"ver", "vername", "note", "url", "hisUrl"})
                    if (manifest->contains(QLatin1String(key)))
                        read.manifest->insert(QLatin1String(key), manifest->value(QLatin1String(key)));
            }
            return read;
        },
        [self, silent](const platform::HttpRequestPtr& request, ManifestRead read) {
            if (self)
                self->updateCheckFinished(read.manifest, updateCheckFailure(request, read.manifest, read.error), silent);
        }, platform::ReplyLimit::kDocument);
}

void AppDelegate::updateCheckFinished(const std::optional<QVariantMap>& manifest,
                                      const std::optional<QString>& failure, bool silent)
{
    // The silent check at launch shows nothing but a newer build.
    if (failure) {
        if (!silent)
            platform::runModalAlert(QString::fromUtf8(kUpdateCheckFailedTitle), *failure, {QStringLiteral("好")});
        return;
    }
    const qint64 remote = buildNumber(manifest->value(QStringLiteral("ver"))).value_or(0);
    const qint64 local = buildNumber(platform::BundleInfo::version()).value_or(0);
    if (remote > local) {
        if (!m_update)
            m_update = new UpdateWindowController(this);
        m_update->setData(*manifest);
        m_update->showWindow();
    } else if (!silent) {
        platform::runModalAlert(QStringLiteral("最新版本"),
                                QStringLiteral("当前版本 v%1 已经是最新版本了！").arg(platform::BundleInfo::shortVersion()),
                                {QStringLiteral("好")});
    }
}
