/*
 * Shows a release manifest in a window and turns a download's reports into a bar and a text.
 * setData() cancels what runs, then spreads the manifest over the fields. Each text setter keeps
 * its value in a member and writes the label only when the layout exists; windowDidLoad() sends
 * the kept values through the same setters, so fields may be set before or after loading.
 */
#include "shell/ui/UpdateWindowController.h"

#include "platform/BundleInfo.h"
#include "platform/PathString.h"
#include "platform/ShownText.h"
#include "platform/ui/DoubleProgressBar.h"
#include "platform/ui/Presenter.h"
#include "shell/core/AppDelegate.h"
#include "shell/ui/ShellResources.h"
#include "ui_UpdateWindowController.h"

#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// A manifest value shown as text: a text as it is, a number written out;
// anything else (or no entry) gives nothing.
std::optional<QString> textValue(const QVariantMap& manifest, const char* key)
{
    const auto it = manifest.constFind(QLatin1String(key));
    if (it == manifest.constEnd())
        return std::nullopt;
    const QVariant& value = *it;
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // Numbers are picked by type because QVariant would turn other types into text too: a boolean
    // would show as "true". A boolean, a list or a null gives nothing.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong ||
        value.typeId() == QMetaType::Int || value.typeId() == QMetaType::ULongLong)
        return value.toString();
    return std::nullopt;
}

float toMegabytes(qint64 bytes)
{
    return float(bytes) * (1.0f / 1024) * (1.0f / 1024);
}

} // namespace

UpdateWindowController::UpdateWindowController(QObject* parent) : WindowController(parent)
{
    shell::initResources();
}

UpdateWindowController::~UpdateWindowController()
{
    // The receiver is taken off first, so that cancelling cannot report to an object being
    // destroyed. cancel() is not used here: it would load the window if there were none.
    if (m_request) {
        m_request->setDownloadProgressDelegate(nullptr);
        m_request->cancel();
    }
}

QWidget* UpdateWindowController::loadWindow()
{
    auto* w = new QWidget;
    m_ui = std::make_unique<Ui::UpdateWindowController>();
    m_ui->setupUi(w);
    m_ui->noteView->setTabChangesFocus(true);
    // Nothing starts a release download, so its row shows only while one runs.
    m_ui->downloadRow->setVisible(m_request != nullptr);
    connect(m_ui->btnDown, &QPushButton::clicked, this, [this] { onBtnAction(m_ui->btnDown); });
    connect(m_ui->btnHistory, &QPushButton::clicked, this, [this] { versionHist(m_ui->btnHistory); });
    return w;
}

void UpdateWindowController::windowDidLoad()
{
    // Fields set before the window existed.
    setCurVersion(m_curVersion);
    setLastVersion(m_lastVersion);
    setNote(m_note);
    setTip(m_tip);
}

platform::DoubleProgressBar* UpdateWindowController::downloadProgress()
{
    window();
    return m_ui->downloadProgressBar;
}

QAbstractButton* UpdateWindowController::btnDown()
{
    window();
    return m_ui->btnDown;
}

void UpdateWindowController::setCurVersion(const QString& text)
{
    m_curVersion = text;
    if (m_ui)
        m_ui->curVersionLabel->setText(platform::elidedText(text));
}

void UpdateWindowController::setLastVersion(const std::optional<QString>& text)
{
    // A missing value shows as an empty label, while the member still tells it from an empty text.
    m_lastVersion = text;
    if (m_ui)
        m_ui->lastVersionLabel->setText(platform::elidedText(text.value_or(QString())));
}

void UpdateWindowController::setNote(const std::optional<QString>& text)
{
    m_note = text;
    if (m_ui)
        // A manifest of megabytes would hold the window while laid out.
        m_ui->noteView->setPlainText(platform::elidedText(text.value_or(QString()), platform::kMaxShownNoteChars));
}

void UpdateWindowController::setTip(const QString& text)
{
    m_tip = text;
    if (m_ui)
        m_ui->tipLabel->setText(platform::elidedText(text));
}

void UpdateWindowController::setRequest(const platform::HttpRequestPtr& request)
{
    m_request = request;
    if (m_ui)
        m_ui->downloadRow->setVisible(m_request != nullptr);
}

void UpdateWindowController::setData(const QVariantMap& manifest)
{
    // Comes first to clear the tip and byte count of the previous download. The fields below are
    // overwritten even when the manifest lacks an entry, so no earlier value remains.
    cancel();
    setCurVersion(platform::BundleInfo::shortVersion());
    setLastVersion(textValue(manifest, "vername"));
    setNote(textValue(manifest, "note"));
    m_url = textValue(manifest, "url");
    m_hisUrl = textValue(manifest, "hisUrl");

    m_fileName.reset();
    m_savePath.reset();
    if (m_url) {
        // Only the path of the address counts, so a query is left out: "/files/a.zip?x=1" gives
        // "a.zip".
        m_fileName = platform::path::lastPathComponent(QUrl(*m_url).path());
        // The name comes from outside: it must not lead out of the cache folder.
        m_savePath = platform::path::joinContained(AppDelegate::cachePath(), *m_fileName);
    }
}

void UpdateWindowController::cancel()
{
    if (m_request) {
        // The member is emptied before the request is stopped, so request() already gives null
        // during the calls below; the local pointer keeps the request alive until both are done.
        const platform::HttpRequestPtr running = std::exchange(m_request, nullptr);
        running->setDownloadProgressDelegate(nullptr);
        running->cancel();
    }
    m_bytes = 0;
    setTip(QString());
    // downloadProgress() loads the window when there is none, which sets m_ui for the direct use
    // below. So cancel(), and through it setData(), makes the window.
    downloadProgress()->setDoubleValue(0.0);
    btnDown()->setChecked(false);
    m_ui->downloadRow->setVisible(false);
}

void UpdateWindowController::onBtnAction(QObject*)
{
    if (m_url)
        platform::openInBrowser(*m_url);
    close();
}

void UpdateWindowController::versionHist(QObject*)
{
    if (m_hisUrl)
        platform::openInBrowser(*m_hisUrl);
}

void UpdateWindowController::setMaxValue(double maxValue)
{
    // The value comes as 100 x the fraction; the maximum follows that scale so
    // the bar shows the fraction instead of filling at the first percent.
    downloadProgress()->setMaxValue(100.0 * maxValue);
}

void UpdateWindowController::setDoubleValue(double fraction)
{
    // With a maximum of 1.0 the bar runs to 100, and a fraction of 0.25 puts it at 25.
    downloadProgress()->setDoubleValue(100.0 * fraction);
}

void UpdateWindowController::didReceiveBytes(platform::HttpRequest& request, qint64 bytes)
{
    // The count is a running sum, so each report has to bring only the new bytes. 1,572,864
    // received of 3,145,728 shows "1.50MB/3.00MB"; a negative content length counts as 0.
    m_bytes += bytes;
    setTip(QString::asprintf("%.2fMB/%.2fMB", double(toMegabytes(m_bytes)),
                             double(toMegabytes(std::max<qint64>(0, request.contentLength())))));
}
