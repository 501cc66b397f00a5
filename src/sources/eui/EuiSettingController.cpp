/*
 * Runs the EUI settings window: it stores the chosen line and edition, measures the latency of the
 * line's host and installs or removes the game fonts. The description passed in supplies servers
 * and folders, and the combo boxes supply the indexes into it, so the address helpers read the
 * window's current choice and not the stored one. Pings and unpacking run in the background and
 * report back on the main thread, where a QPointer tells whether the controller still exists. The
 * font box is set from the disk after each operation, so it shows the result and not the wish.
 */
#include "sources/eui/EuiSettingController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QUrl>

#include "platform/ArchiveReader.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PathString.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ProgressOverlay.h"
#include "request/HTTPRequestOperations.h"
#include "shell/core/AppDelegate.h"
#include "sources/eui/EuiDefaults.h"
#include "sources/eui/EuiLocations.h"
#include "sources/eui/EuiXml.h"
#include "sources/eui/QMPinger.h"
#include "ui_EuiSettingController.h"
#include "utility/FWFileManager.h"
#include "utility/FlintwellObject.h"
#include "utility/ui/FlintwellColor.h"
#include "utility/ui/FlintwellFont.h"
#include "utility/ui/FlintwellOverlay.h"

using platform::ProgressOverlay;
using platform::UserDefaults;

namespace {

QString errorText(const std::optional<platform::FWError>& error)
{
    return error ? error->description() : QStringLiteral("(null)");
}

// The index a stored choice selects in a list: the stored one when the list
// has it, else none, so the window addresses the same line and edition as
// the tab does for any stored value.
int listIndexForStored(const QComboBox* list, qint64 stored)
{
    // In a list of four, 3 selects the last entry, while 4 and -1 both give no selection.
    return stored >= 0 && stored < list->count() ? int(stored) : -1;
}

} // namespace

EuiSettingController::EuiSettingController(std::shared_ptr<EuiXml> xml, QObject* parent)
    : WindowController(parent), m_xml(std::move(xml))
{
}

EuiSettingController::~EuiSettingController() = default;

// `sender` becomes the controller's parent and with that its owner; the returned pointer is not
// the caller's to delete while the parent lives.
EuiSettingController* EuiSettingController::showWithEuixml(std::shared_ptr<EuiXml> xml, QObject* sender)
{
    // The description comes first: loading the window starts the ping.
    auto* controller = new EuiSettingController(std::move(xml), sender);
    controller->showWindow();
    return controller;
}

// The stored choices go in without side effects: activated and clicked are emitted for user
// actions, not for setCurrentIndex or setChecked. Nothing is saved, announced or installed while
// the window loads.
QWidget* EuiSettingController::loadWindow()
{
    auto* w = new QWidget;
    m_ui = std::make_unique<Ui::EuiSettingController>();
    m_ui->setupUi(w);
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    m_ui->line->setCurrentIndex(listIndexForStored(m_ui->line, defaults.integerForKey(eui::kEuiLineKey)));
    m_ui->edition->setCurrentIndex(listIndexForStored(m_ui->edition, defaults.integerForKey(eui::kEuiEditionKey)));
    connect(m_ui->line, &QComboBox::activated, this, [this](int) { onBtnAction(m_ui->line); });
    connect(m_ui->edition, &QComboBox::activated, this, [this](int) { onBtnAction(m_ui->edition); });
    connect(m_ui->btnFonts, &QCheckBox::clicked, this, [this](bool) { onBtnFontAction(m_ui->btnFonts); });
    return w;
}

void EuiSettingController::windowDidLoad()
{
    pingInBackground();
    checkFont();
}

// This and the accessors below call window() first, because m_ui is created in loadWindow and is
// null until then.
QComboBox* EuiSettingController::line()
{
    window();
    return m_ui->line;
}

QComboBox* EuiSettingController::edition()
{
    window();
    return m_ui->edition;
}

QLabel* EuiSettingController::ping()
{
    window();
    return m_ui->ping;
}

QCheckBox* EuiSettingController::btnFonts()
{
    window();
    return m_ui->btnFonts;
}

QWidget* EuiSettingController::view()
{
    return window();
}

// The new index is stored and synchronised before the notice goes out, because listeners read the
// defaults when it arrives. The ping may start earlier, as it takes the line from the combo box.
void EuiSettingController::onBtnAction(QObject* sender)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (sender == line()) {
        defaults.setInteger(line()->currentIndex(), eui::kEuiLineKey);
        pingInBackground();
    } else if (sender == edition()) {
        // The host is the line's: no new test.
        defaults.setInteger(edition()->currentIndex(), eui::kEuiEditionKey);
    }
    defaults.synchronize();
    platform::NotificationCenter::defaultCenter().postNotification(eui::kEuiSettingChangedNotification);
}

void EuiSettingController::onBtnFontAction(QObject* sender)
{
    Q_UNUSED(sender);
    // The box has flipped already, so its state is what the user asks for.
    if (btnFonts()->isChecked())
        installFonts();
    else
        removeFonts();
}

QString EuiSettingController::tempPath()
{
    return eui::cacheFolder();
}

std::optional<QString> EuiSettingController::currentServer()
{
    if (!m_xml || !m_xml->Server)
        return std::nullopt;
    // No selection (-1) reads as an index beyond the lines, as a stored -1 does.
    return m_xml->Server->server(quint64(qint64(line()->currentIndex())));
}

// The server is required, the folder is not: without one the result is the bare server text. The
// two are joined as they stand, with no slash added between them.
std::optional<QString> EuiSettingController::currentUrl()
{
    const auto server = currentServer();
    if (!server)
        return std::nullopt;
    std::optional<QString> folder;
    if (m_xml->AddOns)
        folder = m_xml->AddOns->addOnsUrl(quint64(qint64(edition()->currentIndex())));
    return *server + folder.value_or(QString());
}

std::optional<QString> EuiSettingController::curFontUrl()
{
    const auto server = currentServer();
    // m_xml needs no test of its own here: currentServer gives a value only when it is set. An
    // empty font address counts as none, since the server text alone would otherwise pass for the
    // package.
    if (!server || !m_xml->AddOns || !m_xml->AddOns->fontUrl || m_xml->AddOns->fontUrl->isEmpty())
        return std::nullopt;
    return *server + *m_xml->AddOns->fontUrl;
}

// ---- latency

std::optional<QString> EuiSettingController::currentHost()
{
    if (const auto url = currentUrl()) {
        // A tolerant reading lets a text with blanks still yield its host. Text without a scheme,
        // such as "example/path", has no host and counts as no server.
        const QString host = QUrl(*url, QUrl::TolerantMode).host(QUrl::FullyEncoded);
        if (!host.isEmpty())
            return host;
    }
    return std::nullopt;
}

void EuiSettingController::pingInBackground()
{
    if (!currentHost()) {
        // A line without a server cannot be reached: nothing to test, and
        // the overlays (a font download's) are left alone.
        showPingFigure(-1);
        return;
    }
    Flintwell::showProgressOverlay(view());
    ping()->setText(QStringLiteral("检测中..."));
    // The block may use `this`: on the background route pingCurrentLine runs it only while the
    // controller exists.
    pingCurrentLine([this](double seconds) { showPingResult(seconds); });
}

// Without a host the block runs at once, before this method returns; otherwise it runs later on
// the main thread. In both cases a negative figure means unreachable.
void EuiSettingController::pingCurrentLine(std::function<void(double seconds)> block)
{
    const std::optional<QString> host = currentHost();
    if (!host) {
        block(-1);
        return;
    }
    auto pinger = QMPinger::pingerWithHost(host);
    QPointer<EuiSettingController> self(this);
    Flintwell::performBlockInBackground([pinger, self, block = std::move(block)] {
        const double seconds = pinger->pingOnce();
        Flintwell::performBlockOnMainThread([self, block, seconds] {
            // Tested here and not in the worker: the controller lives on the main thread, so it
            // cannot vanish between this test and the call.
            if (self)
                block(seconds);
        });
    });
}

// Takes down the view's overlays before the figure is shown. A ping that never started goes
// straight to showPingFigure instead.
void EuiSettingController::showPingResult(double seconds)
{
    Flintwell::hideProgressOverlays(view());
    showPingFigure(seconds);
}

// Takes seconds and shows milliseconds: 0.0423 reads "42.30 ms" in green, 75 ms is orange, and 100
// ms or more is red. The limits are exclusive, so exactly 50 ms is orange already.
void EuiSettingController::showPingFigure(double seconds)
{
    const double ms = seconds * 1000.0;
    QColor colour;
    if (seconds < 0) {
        ping()->setText(QStringLiteral("不通"));
        colour = QColor::fromRgbF(1, 0, 0);
    } else {
        ping()->setText(QString::asprintf("%.2f ms", ms));
        if (ms < 50)
            colour = Flintwell::colorWithRGBValue(0x00AD5F);
        else if (ms < 100)
            colour = QColor::fromRgbF(1, 0.5, 0);
        else
            colour = QColor::fromRgbF(1, 0, 0);
    }
    QPalette palette = ping()->palette();
    // WindowText is the palette role a QLabel draws its text with.
    palette.setColor(QPalette::WindowText, colour);
    ping()->setPalette(palette);
}

// ---- fonts

const QStringList& EuiSettingController::fontFileNames()
{
    // The names under which the one unpacked font is copied into the Fonts folder, so that each of
    // these fonts is replaced by it.
    static const QStringList names{
        QStringLiteral("ZYKai_T.ttf"), QStringLiteral("ARHei.ttf"),    QStringLiteral("ARIALN.ttf"),
        QStringLiteral("ARKai_C.ttf"), QStringLiteral("ARKai_T.ttf"),  QStringLiteral("FRIZQT__.ttf"),
        QStringLiteral("skurri.ttf"),  QStringLiteral("ZYHei.ttf"),    QStringLiteral("ZYKai_C.ttf"),
    };
    return names;
}

QString EuiSettingController::fontPackageName()
{
    return QStringLiteral("ARHei.zipx");
}

// Looks at the folder alone, not at the files in it. An unknown path reads as not installed.
// setChecked does not emit clicked, so this cannot start an install or a removal.
void EuiSettingController::checkFont()
{
    const auto fonts = AppDelegate::fontsPath();
    btnFonts()->setChecked(fonts && FWFileManager::existsItemAtPath(*fonts));
}

// The download reports here as progress receiver: the maximum is kept and setDoubleValue divides
// by it. With a maximum of 8000000, a value of 2000000 sets the bar to 0.25.
void EuiSettingController::setMaxValue(double maxValue)
{
    m_maxProgress = maxValue;
}

void EuiSettingController::setDoubleValue(double value)
{
    ProgressOverlay* overlay = ProgressOverlay::overlayForView(view());
    // Progress can arrive before a maximum is known or after the overlay has gone; a maximum of 0
    // would divide by zero.
    if (!overlay || m_maxProgress <= 0)
        return;
    const auto state = overlay->state();
    // An overlay in another state, such as one on its way out, is left alone.
    if (state != ProgressOverlay::State::Showing && state != ProgressOverlay::State::Shown)
        return;
    overlay->setProgress(float(value / m_maxProgress));
}

// Starts a chain that goes on in fontDownloadEnded and ends in fontInstallEnded. Each way out must
// reach the last one while the window exists, because that is where the box disabled here is
// enabled again.
void EuiSettingController::installFonts()
{
    // One install at a time: the box waits for its outcome.
    btnFonts()->setEnabled(false);
    ProgressOverlay* overlay = Flintwell::showProgressOverlay(view());
    overlay->setMode(ProgressOverlay::Mode::Determinate);
    overlay->setLabelText(QStringLiteral("下载中"));
    overlay->setLabelFont(Flintwell::systemFontOfSize(14));

    const QString archive = platform::path::appendingPathComponent(tempPath(), fontPackageName());
    QPointer<EuiSettingController> self(this);
    // Window and overlay are watched separately: a finished ping hides the view's overlays, so
    // this one can go while the download runs on.
    QPointer<ProgressOverlay> shown(overlay);
    // Without a usable address the request fails, which reads as a failed download.
    HTTPRequestOperations::startDownloadWithUrl(
        eui::encodedAddress(curFontUrl()), archive, platform::ProgressReceiverRef(this), true,
        [self, shown, archive](const platform::HttpRequestPtr& request, bool success) {
            if (self)
                self->fontDownloadEnded(request, success, shown, archive);
        }, platform::ReplyLimit::kArchive);
}

void EuiSettingController::fontDownloadEnded(const platform::HttpRequestPtr& request, bool success,
                                             QPointer<ProgressOverlay> overlay, const QString& archive)
{
    if (!success) {
        QM_LOG() << QStringLiteral("=====error:%1").arg(errorText(request ? request->error() : std::nullopt));
        fontInstallEnded(QStringLiteral("下载失败"));
        return;
    }
    if (overlay)
        overlay->setLabelText(QStringLiteral("解压..."));

    // Unpacked and copied on a thread of its own; the window goes on.
    QPointer<EuiSettingController> self(this);
    // Both paths are worked out here, before the block starts, so the worker never touches the
    // controller; it merely carries `self` back to the main thread.
    Flintwell::performBlockInBackground([self, archive, cache = tempPath(), fonts = AppDelegate::fontsPath()] {
        // The first entry lands below the cache folder under its own
        // (contained) name, written beside the old file and renamed over it.
        QString fontFile;
        platform::FWError error;
        const bool unpacked = platform::ArchiveReader::extractFirstZipEntryToFolder(archive, cache, &fontFile, &error);
        QStringList notCopied;
        if (unpacked) {
            if (fonts)
                FWFileManager::createDirectoriesForPath(*fonts);
            // The same file is copied under each name. Without a Fonts path every name lands in
            // notCopied, so the outcome is a failed install and not a silent success. One failed
            // copy does not stop the others.
            for (const QString& name : fontFileNames()) {
                // A name already in the folder keeps its file.
                const QString target = fonts ? platform::path::appendingPathComponent(*fonts, name) : QString();
                if (fonts && FWFileManager::existsItemAtPath(target))
                    continue;
                if (!fonts || !FWFileManager::copyItemAtPath(fontFile, target))
                    notCopied.append(name);
            }
        }
        Flintwell::performBlockOnMainThread([self, unpacked, error, notCopied] {
            // Logged before the window is tested, so the outcome is recorded even when the window
            // has closed meanwhile.
            QM_LOG() << QStringLiteral("Uncompress Error:%1").arg(unpacked ? QStringLiteral("(null)") : errorText(error));
            if (!self)
                return;
            if (!unpacked) {
                self->fontInstallEnded(QStringLiteral("解压失败"));
            } else if (!notCopied.isEmpty()) {
                QM_LOG() << QStringLiteral("fonts not copied: %1").arg(notCopied.join(QStringLiteral(", ")));
                self->fontInstallEnded(QStringLiteral("安装失败"));
            } else {
                self->fontInstallEnded(QStringLiteral("安装成功"));
            }
        });
    });
}

void EuiSettingController::fontInstallEnded(const QString& tip)
{
    btnFonts()->setEnabled(true);
    // The box tells whether the Fonts folder is there, whatever happened.
    checkFont();
    // The text itself decides the icon: it must match the success text passed by fontDownloadEnded
    // exactly, so change both together.
    const bool success = tip == QStringLiteral("安装成功");
    Flintwell::showTipOverlay(view(), success ? QStringLiteral("success") : QStringLiteral("failed"), tip);
}

// Moves the Fonts folder to the trash path instead of deleting it. Success depends on that one
// move; when either path is missing nothing is touched and the failure tip is shown.
void EuiSettingController::removeFonts()
{
    Flintwell::showProgressOverlay(view());
    const auto fonts = AppDelegate::fontsPath();
    const auto trash = AppDelegate::fontsTrashPath();
    bool moved = false;
    if (fonts && trash) {
        // An earlier removal's copy in the trash makes way for this one, but
        // is only deleted once this one is in its place.
        std::optional<QString> setAside;
        if (FWFileManager::existsItemAtPath(*trash)) {
            QString aside = *trash + QStringLiteral(".old");
            // Looks for a free name: for a trash path "Fonts" it tries "Fonts.old", then
            // "Fonts.old2", "Fonts.old3" and so on.
            for (int n = 2; FWFileManager::existsItemAtPath(aside); ++n)
                aside = *trash + QStringLiteral(".old") + QString::number(n);
            if (FWFileManager::moveItemAtPath(*trash, aside))
                setAside = aside;
        }
        moved = FWFileManager::moveItemAtPath(*fonts, *trash);
        // After a failed move the earlier copy goes back to its place, so a failed removal does
        // not cost the user the older fonts.
        if (setAside) {
            if (moved)
                FWFileManager::removeItemAtPath(*setAside);
            else
                FWFileManager::moveItemAtPath(*setAside, *trash);
        }
    }
    // After a failed move the folder is still there, so the box the user has just cleared is
    // ticked again.
    checkFont();
    if (moved)
        Flintwell::showTipOverlay(view(), QStringLiteral("success"), QStringLiteral("卸载成功"));
    else
        Flintwell::showTipOverlay(view(), QStringLiteral("failed"), QStringLiteral("卸载失败"));
}
