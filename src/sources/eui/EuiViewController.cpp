/*
 * Drives the EUI tab: it fetches the service's description, then the file list of the chosen line
 * and edition, and hands that list to the base class's scan, comparison and update. m_requesting
 * lets one fetch run at a time, and currentUrl() is compared again after each wait for a list,
 * since the settings window may change the choice meanwhile. Optional add-ons take a separate
 * path, in which a row's toggle downloads and unpacks an archive or moves folders to the trash.
 * The flags on the shared items carry the outcome back to the rows.
 */
#include "sources/eui/EuiViewController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/FileUpdater.h"
#include "platform/ArchiveReader.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/PathString.h"
#include "platform/ShownText.h"
#include "platform/UserDefaults.h"
#include "platform/ui/DoubleProgressBar.h"
#include "platform/ui/Presenter.h"
#include "request/HttpRequestManager.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"
#include "sources/common/ReplaceItem.h"
#include "sources/eui/EuiDefaults.h"
#include "sources/eui/EuiLocations.h"
#include "sources/eui/EuiOtherPluginCell.h"
#include "sources/eui/EuiSettingController.h"
#include "ui_EuiViewController.h"
#include "utility/FWFileManager.h"
#include "utility/FlintwellObject.h"
#include "utility/ui/FlintwellAlert.h"
#include "utility/ui/FlintwellOverlay.h"

const QString EuiViewController::kFetchingText = QStringLiteral("获取EUI更新...");
const QString EuiViewController::kDescriptionFailedText = QStringLiteral("无法获取EUI插件信息！");
const QString EuiViewController::kListFailedText = QStringLiteral("获取EUI插件文件信息失败！请检查线路设置后重试！");
const QString EuiViewController::kNoServerFormat = QStringLiteral("线路%1没有服务器，请在EUI设置中选择其他线路！");
const QString EuiViewController::kNoEditionText = QStringLiteral("所选版本没有下载地址，请在EUI设置中选择其他版本！");
const QString EuiViewController::kConflictsFormat = QStringLiteral("%1个不兼容插件将删除！");
const QString EuiViewController::kMoreRowsFormat = QStringLiteral("…等共 %1 个可选插件，仅显示前 %2 个");
const QString EuiViewController::kConflictsAlertFormat = QStringLiteral("以下插件不兼容，执行更新将删除：\n%1");
const QString EuiViewController::kConflictsUpdateButton = QStringLiteral("更新");
const QString EuiViewController::kConflictsCancelButton = QStringLiteral("取消");
const QString EuiViewController::kRemovingFormat = QStringLiteral("正在删除插件 %1");
const QString EuiViewController::kSettingInfoFormat = QStringLiteral("线路:%1  版本:%2");
const QString EuiViewController::kLineNameFormat = QStringLiteral("线路%1");
// Stripped from listed paths in walkSourceList and put back in fileBaseUrl:
// "Interface/AddOns/Grid/Grid.lua" is compared as "Grid/Grid.lua" and addressed below the edition
// folder's "Interface/AddOns/". The two uses must change together, or the addresses no longer
// match the list.
const QString EuiViewController::kAddOnsPrefix = QStringLiteral("Interface/AddOns/");

namespace {

// A reply the documents can be read from: a completed transfer with a 2xx
// status (GETs complete whatever the status, and error pages may be XML).
bool isDocumentReply(const platform::HttpRequest& request)
{
    // A 404 whose body happens to be well-formed XML is refused here, so the reader gets a null
    // document and takes its failure path.
    const int status = request.responseStatusCode();
    return !request.error() && status >= 200 && status < 300;
}

// Whether the optional add-on's main folder is below AddOns now.
bool addOnPresent(const EuiXml_AItem& item)
{
    // Asks the disk, while walkSourceList asks the scan, so the answer is current after an install
    // or a removal without a new scan. No AddOns path, no name, or a name that joinContained
    // refuses counts as absent.
    const std::optional<QString> addons = AppDelegate::addonsPath();
    if (!addons || !item.name)
        return false;
    const std::optional<QString> folder = platform::path::joinContained(*addons, *item.name);
    return folder && FWFileManager::existsItemAtPath(*folder);
}

// Where an optional add-on's archive is kept in the EUI cache. Its url is
// relative to the line's server, so a leading "/" (written by a service whose
// line base has no trailing one) says nothing about where the copy goes.
std::optional<QString> cachedArchivePath(const QString& workPath, const QString& url)
{
    // "/pack/a.zip" and "pack/a.zip" both end as "pack/a.zip" below the work folder. joinContained
    // still judges what is left, and its refusal reaches the callers as nothing.
    qsizetype start = 0;
    while (start < url.size() && url.at(start) == u'/')
        ++start;
    return platform::path::joinContained(workPath, url.mid(start));
}

// Entry reports an unpack may have queued to the main thread and not yet
// delivered; past it the unpack waits, so a huge archive never floods the
// event loop.
constexpr int kMaxQueuedEntryReports = 256;

} // namespace

EuiViewController::EuiViewController(QObject* parent)
    : tabs::FileListTabController(QStringLiteral("EuiViewController"), parent)
{
}

// Defaulted here, where the ui_ header has made Ui::EuiViewController a complete type, as
// destroying m_ui needs.
EuiViewController::~EuiViewController() = default;

void EuiViewController::loadView()
{
    // A second pass would build the layout again and register the settings observer twice.
    if (isViewLoaded())
        return;
    BaseViewController::loadView();
    m_ui = std::make_unique<Ui::EuiViewController>();
    m_ui->setupUi(view());
    m_ui->settingInfoField->setText(m_settingInfo);
    connect(m_ui->btnSetting, &QAbstractButton::clicked, this, [this] { onSettingAction(); });
    Outlets outlets;
    outlets.btnUpdate = m_ui->btnUpdate;
    outlets.progress = m_ui->progress;
    outlets.tipField = m_ui->tipField;
    setOutlets(outlets);
    auto& center = platform::NotificationCenter::defaultCenter();
    observeNotifications(false);
    center.addObserver(this, eui::kEuiSettingChangedNotification,
                       [this](const platform::Notification&) { onSettingChanged(); });
}

void EuiViewController::disableToggle()
{
    if (btnUpdate())
        btnUpdate()->setEnabled(false);
}

QAbstractButton* EuiViewController::btnSetting() const
{
    return m_ui ? m_ui->btnSetting : nullptr;
}

QListWidget* EuiViewController::pluginTable() const
{
    return m_ui ? m_ui->pluginTable : nullptr;
}

QLabel* EuiViewController::settingInfoField() const
{
    return m_ui ? m_ui->settingInfoField : nullptr;
}

QString EuiViewController::traceClassName() const
{
    return QStringLiteral("EuiViewController");
}

// ---- Derived values

QString EuiViewController::workPath() const
{
    return eui::cacheFolder();
}

quint64 EuiViewController::lineIndex()
{
    // The defaults hold a signed integer, and the settings window stores -1 when nothing is
    // selected. As quint64 that is the largest value, and lineIndex() + 1 in the shown texts wraps
    // round to 0.
    return quint64(platform::UserDefaults::standardUserDefaults().integerForKey(eui::kEuiLineKey));
}

quint64 EuiViewController::editionIndex()
{
    return quint64(platform::UserDefaults::standardUserDefaults().integerForKey(eui::kEuiEditionKey));
}

std::optional<QString> EuiViewController::currentServer() const
{
    if (!m_xml || !m_xml->Server)
        return std::nullopt;
    return m_xml->Server->server(lineIndex());
}

std::optional<QString> EuiViewController::currentUrl() const
{
    const std::optional<QString> server = currentServer();
    // Server and edition are joined as plain text with no separator added, so the slash between
    // them must come from one of the two. If either is missing the result is nothing;
    // requestEuiList tests the server first to tell the two cases apart.
    const std::optional<QString> edition =
        m_xml && m_xml->AddOns ? m_xml->AddOns->addOnsUrl(editionIndex()) : std::nullopt;
    if (!server || !edition)
        return std::nullopt;
    return *server + *edition;
}

std::optional<QString> EuiViewController::euilistUrl() const
{
    const std::optional<QString> base = currentUrl();
    if (!base)
        return std::nullopt;
    return *base + QStringLiteral("euilist.xml");
}

QString EuiViewController::lineName() const
{
    const std::optional<QString> server = currentServer();
    const QString host = server ? QUrl(*server).host() : QString();
    // The index counts from 0, the shown number from 1: index 1 gives "线路2(host)". Without a
    // server the brackets stay empty.
    return kLineNameFormat.arg(lineIndex() + 1) + QStringLiteral("(%1)").arg(host);
}

QString EuiViewController::editionName(quint64 edition)
{
    switch (edition) {
    case 0:
        return QStringLiteral("正式服开发版");
    case 1:
        return QStringLiteral("正式服稳定版");
    case 2:
        return QStringLiteral("PTR服专用版");
    case 3:
        return QStringLiteral("Beta服版");
    // Covers the further edition and a stored -1 alike; the settings line then ends after "版本:".
    default:
        return QString();
    }
}

// ---- Fetching

void EuiViewController::onSelected()
{
    // Done before the early returns: folders may have come or gone while another tab was shown,
    // and this needs neither a fetch nor a scan.
    refreshInstalledMarks();
    if (m_requesting)
        return;
    if (!m_xml) {
        requestXml();
        return;
    }
    // A started run keeps its list; runEnded picks up a pending change afterwards. Below, the
    // pending change is looked at before a missing list, because fetchChosenList also drops what
    // was prepared from the old one.
    if (isRunStarted())
        return;
    if (m_listChangePending)
        fetchChosenList();
    else if (!m_fileList && !isScanning())
        requestEuiList(false);
}

void EuiViewController::rebuildSettingInfo()
{
    m_settingInfo = kSettingInfoFormat.arg(lineName(), editionName());
    if (m_ui)
        m_ui->settingInfoField->setText(m_settingInfo);
}

void EuiViewController::onSettingChanged()
{
    rebuildSettingInfo();
    if (!m_xml)
        return;
    if (isRunStarted()) {
        // Only a mark is kept, not the choice itself: several changes during one run lead to one
        // fetch, of whatever is chosen when the mark is read.
        m_listChangePending = true;
        return;
    }
    fetchChosenList();
}

void EuiViewController::fetchChosenList()
{
    m_listChangePending = false;
    // Changing the edition and changing it back during a run ends here with nothing fetched.
    // m_listFolder is tested by itself because two empty optionals compare equal, and a choice
    // without an address must go on to requestEuiList for its tip.
    if (m_fileList && m_listFolder && m_listFolder == currentUrl())
        return;  // the list of this choice is the one loaded
    // Nothing of the old list may end afterwards: its scan would compare no
    // list and say that nothing needs updating.
    dropPreparedRun();
    abandonScan();
    // Set to nothing rather than to an empty list, so names from the old list can no longer reach
    // willUpdate.
    m_conflicts.reset();
    m_fileList.reset();
    m_listFolder.reset();
    // A list under way is checked against the choice when it arrives.
    if (!m_requesting)
        requestEuiList(false);
}

void EuiViewController::runEnded()
{
    if (m_listChangePending)
        fetchChosenList();
}

void EuiViewController::requestXml()
{
    if (m_requesting)
        return;
    platform::logMethodTrace("-[EuiViewController requestXml]");
    // Called only for its effect: the bar and the tip field used below exist once loadView has
    // run.
    view();
    const QString address = BuildConfig::euiDescriptionUrl();
    if (address.isEmpty()) {
        // Checked again on the next showing.
        QM_LOG() << BuildConfig::notConfiguredLogText(QStringLiteral("EUI服务"), "euiDescriptionUrl");
        showCompleteTip(BuildConfig::notConfiguredText(QStringLiteral("EUI服务"), "euiDescriptionUrl"));
        disableToggle();
        return;
    }
    // Set after the early return, so a missing address does not block later showings, and before
    // the start, so a second call is refused while this fetch is under way. descriptionRead clears
    // it.
    m_requesting = true;
    setProgressValue(progress() ? progress()->doubleValue() : 0, kFetchingText);
    disableToggle();
    // A guarded pointer in place of this: the reply may come after the controller is gone, and the
    // callback then does nothing.
    QPointer<EuiViewController> self(this);
    // The reply is XML, read off the main thread when it has come.
    const platform::HttpRequestPtr request = HttpRequestManager::sharedHttpRequestManager().startGetRequestWithUrl(
        eui::encodedAddress(address),
        [self](const platform::HttpRequestPtr& request, bool) {
            if (self && request)
                self->descriptionArrived(request);
        }, platform::ReplyLimit::kDocument);
    if (request) {
        request->setShowAccurateProgress(true);
        request->setDownloadProgressDelegate(platform::ProgressReceiverRef(progress()));
    }
}

void EuiViewController::descriptionArrived(const platform::HttpRequestPtr& request)
{
    // Still fetching (m_requesting) until the description has been read.
    QPointer<EuiViewController> self(this);
    // Status and bytes are taken from the request here, so the background read touches neither the
    // request nor the controller. An unusable reply goes the same way, as null, which leaves
    // descriptionRead to clear m_requesting in both cases.
    Flintwell::performReadInBackground<std::shared_ptr<EuiXml>>(
        [usable = isDocumentReply(*request), xml = request->responseData()] {
            return usable ? EuiXml::fromXmlData(xml) : nullptr;
        },
        [self](std::shared_ptr<EuiXml> xml) {
            if (self)
                self->descriptionRead(std::move(xml));
        });
}

void EuiViewController::descriptionRead(std::shared_ptr<EuiXml> xml)
{
    // Cleared first, because requestEuiList at the end returns at once while it is set.
    m_requesting = false;
    if (!xml || !xml->namesAnyServer()) {
        // Failed, whatever the cause: the next showing asks again.
        showCompleteTip(kDescriptionFailedText);
        return;
    }
    // Must be stored before the calls that follow: the rows, the host in the settings line and the
    // address of the list are read from m_xml.
    m_xml = std::move(xml);
    reloadTable();
    rebuildSettingInfo();
    requestEuiList(false);
}

void EuiViewController::requestEuiList(bool updateWhenFound)
{
    if (m_requesting || !m_xml)
        return;
    const std::optional<QString> server = currentServer();
    // A server text without a host is refused like a missing one. Both this refusal and the one
    // for the edition come before m_requesting is set, so another choice can be tried straight
    // away.
    if (!server || QUrl(*server).host().isEmpty()) {
        showCompleteTip(kNoServerFormat.arg(lineIndex() + 1));
        disableToggle();
        return;
    }
    const std::optional<QString> folder = currentUrl();
    if (!folder) {
        showCompleteTip(kNoEditionText);
        disableToggle();
        return;
    }
    m_requesting = true;
    setProgressValue(progress() ? progress()->doubleValue() : 0, kFetchingText);
    disableToggle();
    QPointer<EuiViewController> self(this);
    // The folder the request is made for travels with it, and both later steps compare it with
    // currentUrl() before the list is used. updateWhenFound travels too, so a repeated request
    // keeps the caller's wish.
    const QString editionFolder = *folder;
    HttpRequestManager::sharedHttpRequestManager().startGetRequestWithUrl(
        eui::encodedAddress(editionFolder + QStringLiteral("euilist.xml")),
        [self, editionFolder, updateWhenFound](const platform::HttpRequestPtr& request, bool) {
            if (self && request)
                self->fileListArrived(request, editionFolder, updateWhenFound);
        }, platform::ReplyLimit::kDocument);
}

void EuiViewController::fileListArrived(const platform::HttpRequestPtr& request, const QString& editionFolder,
                                        bool updateWhenFound)
{
    // A choice that now has no address gives nothing, which also differs from editionFolder;
    // requestEuiList then shows the matching tip. The flag is cleared before that call, or the
    // call would return at once.
    if (currentUrl() != editionFolder) {
        // The line or edition changed while it came: fetch the chosen one.
        m_requesting = false;
        requestEuiList(updateWhenFound);
        return;
    }
    // Still fetching (m_requesting) until the list has been read.
    QPointer<EuiViewController> self(this);
    Flintwell::performReadInBackground<std::shared_ptr<EuiFileList>>(
        [usable = isDocumentReply(*request), xml = request->responseData()] {
            return usable ? EuiFileList::fromXmlData(xml) : nullptr;
        },
        [self, editionFolder, updateWhenFound](std::shared_ptr<EuiFileList> list) {
            if (self)
                self->fileListRead(std::move(list), editionFolder, updateWhenFound);
        });
}

void EuiViewController::fileListRead(std::shared_ptr<EuiFileList> list, const QString& editionFolder,
                                     bool updateWhenFound)
{
    m_requesting = false;
    // Tested a second time because the settings can change during the background read.
    // m_requesting was still set then, so fetchChosenList started no request of its own and relies
    // on this test to get the new list.
    if (currentUrl() != editionFolder) {
        // The line or edition changed while it was read.
        requestEuiList(updateWhenFound);
        return;
    }
    if (!list || !list->isFileList()) {
        // Asked again on the next showing.
        showCompleteTip(kListFailedText);
        disableToggle();
        return;
    }
    m_fileList = std::move(list);
    // Stored together with the list: fileBaseUrl builds on this folder, not on the present choice,
    // so a run under way keeps the addresses of the edition its list describes even after the
    // settings change.
    m_listFolder = editionFolder;
    showCompleteTip(QString());
    chekFileDiffence(updateWhenFound);
}

void EuiViewController::onSettingAction()
{
    if (!m_xml)
        return;
    // The first click makes the controller, and later ones show the same one again.
    if (m_settingController)
        m_settingController->showWindow();
    else
        m_settingController = EuiSettingController::showWithEuixml(m_xml, this);
}

// ---- Scan, comparison and update

QUrl EuiViewController::fileBaseUrl() const
{
    return m_listFolder ? QUrl(*m_listFolder + kAddOnsPrefix) : QUrl();
}

QString EuiViewController::compressSuffix() const
{
    return QString();
}

void EuiViewController::willScan()
{
    // An empty list, unlike nothing, lets names be collected: walkSourceList appends only while
    // m_conflicts holds a list.
    m_conflicts = QStringList();
}

void EuiViewController::walkSourceList(tabs::FileListComparison& comparison)
{
    const FileAttributesMap& scan = comparison.scan();
    const auto list = comparison.walkedList(m_fileList);
    // Set-up for the first slice only. Done again in a later slice, it would lose the conflicts
    // found so far and rebuild the table at each pause. It runs even without a file list, since
    // marking the optional add-ons needs only the scan.
    if (comparison.sliceCount() <= 1) {
        if (m_xml) {
            for (const auto& item : m_xml->otherAddOnItems()) {
                if (!item)
                    continue;
                // Installed means that the scan has an entry of exactly this name. checked then
                // allows the row's toggle to be used, so the table is reloaded after the loop.
                item->installed = item->name && scan.contains(*item->name);
                item->checked = true;
            }
        }
        reloadTable();
        m_conflicts = QStringList();
        if (list && list->File)
            comparison.setListedFileCount(list->File->size());
    }
    if (!list)
        return;

    // Two parts, each of which may be paused: the names to delete that are
    // present, then the files.
    auto& at = comparison.position();
    // at.entry is the part (0 the names, 1 the files) and at.file the index within it; both are
    // kept by the comparison across a pause. A full slice is noticed before the entry is handled,
    // so a pause at index 40 resumes with 40, neither skipped nor handled twice.
    if (at.entry == 0) {
        if (list->DeleteFile) {
            const auto& entries = *list->DeleteFile;
            for (; at.file < entries.size(); ++at.file) {
                if (comparison.sliceFull())
                    return;
                // Named as the optional add-ons' folders are ("OldGrid/"
                // is OldGrid); one that would lead out of AddOns is none.
                const auto& entry = entries[at.file];
                const std::optional<QString> item = entry && entry->name ? eui::itemBelowAddOns(*entry->name) : std::nullopt;
                if (item && scan.contains(*item) && m_conflicts)
                    m_conflicts->append(*item);
            }
        }
        // Reached also when there is no DeleteFile. The index must go back to 0, or the files
        // would start where the names ended.
        at.entry = 1;
        at.file = 0;
    }
    if (list->File) {
        const auto& files = *list->File;
        for (; at.file < files.size(); ++at.file) {
            if (comparison.sliceFull())
                return;
            const auto& file = files[at.file];
            if (!file)
                continue;
            QString relativePath = file->Url().value_or(QString());
            // Url() has already turned "\" into "/", so the prefix is found in either spelling. A
            // path without the prefix is handed on as it is.
            if (relativePath.startsWith(kAddOnsPrefix))
                relativePath.remove(0, kAddOnsPrefix.size());
            comparison.addFileWithMd5(relativePath, file->Md5);
        }
    }
}

QString EuiViewController::comparisonStatus(const tabs::FileListComparison& comparison) const
{
    QString text = FileListTabController::comparisonStatus(comparison);
    // Nothing and an empty list both count as 0 and leave the base text alone; three names add
    // "3个不兼容插件将删除！".
    const qsizetype conflictCount = m_conflicts ? m_conflicts->size() : 0;
    if (conflictCount > 0)
        text += kConflictsFormat.arg(conflictCount);
    return text;
}

void EuiViewController::comparisonFinished(bool updateWhenFound, const tabs::FileListComparison& comparison)
{
    if (m_conflicts && !m_conflicts->isEmpty()) {
        // Thousands of names would make an alert taller than the screen.
        const QString listText = platform::listedNames(*m_conflicts) + QLatin1Char('\n');
        // Remembers which prepared run the question is about. Afterwards only the pointer's value
        // is compared, since the object itself may be gone by then.
        const FileUpdater* prepared = updater();
        QPointer<EuiViewController> self(this);
        const int answer = platform::runModalAlert(FileListTabController::kAlertTitle, kConflictsAlertFormat.arg(listText),
                                                   {kConflictsUpdateButton, kConflictsCancelButton});
        // The alert's event loop may have delivered anything, even a new scan.
        if (!self || self->updater() != prepared)
            return;
        // 0 is the first button, which agrees to the update. Any other answer drops the prepared
        // run and the names together, so willUpdate finds nothing to move.
        if (answer != 0) {
            dropPreparedRun();
            m_conflicts.reset();
            return;
        }
    }
    // Reached when there are no conflicts or the user agreed; m_conflicts stays filled, because
    // willUpdate moves the items it names.
    FileListTabController::comparisonFinished(updateWhenFound, comparison);
}

void EuiViewController::willUpdate()
{
    // Works on a copy of the names. Three of them give the bar a maximum of 3 and the values 1, 2
    // and 3, and the bar advances whether or not an item was moved.
    const QStringList names = m_conflicts.value_or(QStringList());
    if (progress())
        progress()->setMaxValue(names.size());
    const QString addons = AppDelegate::addonsPath().value_or(QString());
    const QString trash = AppDelegate::addOnsTrashPath().value_or(QString());
    int k = 0;
    for (const QString& name : names) {
        // A missing item leaves the trash as it was; failures pass silently.
        if (!addons.isEmpty() && !trash.isEmpty())
            tabs::moveItemToTrash(addons, trash, name);
        setProgressValue(++k, kRemovingFormat.arg(name));
    }
}

// ---- Optional add-ons: rows

int EuiViewController::numberOfRowsInTableView() const
{
    return m_xml ? int(m_xml->otherAddOnItems().size()) : 0;
}

std::shared_ptr<EuiXml_AItem> EuiViewController::objectValueForRow(int row) const
{
    const auto items = m_xml ? m_xml->otherAddOnItems() : QList<std::shared_ptr<EuiXml_AItem>>();
    // Row numbers are indexes into otherAddOnItems() and are not limited by kMaxShownRows. Any
    // other number gives null, as does every number before the description has come.
    return row >= 0 && row < items.size() ? items.at(row) : nullptr;
}

float EuiViewController::heightOfRow(int row) const
{
    const auto item = objectValueForRow(row);
    return item ? item->heightForCell() : 0.0f;
}

void EuiViewController::reloadTable()
{
    QListWidget* table = pluginTable();
    if (!table)
        return;
    // Takes the old rows away together with their widgets, so a cell pointer fetched earlier must
    // not be used after a reload.
    table->clear();
    const int all = numberOfRowsInTableView();
    const int rows = qMin(all, kMaxShownRows);
    // Every row is added before any gets its widget: a row added to a table
    // that holds widgets lays the table out and moves every widget again.
    QList<EuiOtherPluginCell*> cells;
    cells.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        // Made without a parent; setItemWidget below hands the cell to the table, which owns it
        // from then on.
        auto* cell = new EuiOtherPluginCell;
        cell->setDelegate(this);
        cell->setObjectValue(objectValueForRow(row));
        auto* entry = new QListWidgetItem(table);
        // Enabled but not selectable: the toggle inside the row works, and the row itself takes no
        // selection.
        entry->setFlags(Qt::ItemIsEnabled);
        entry->setSizeHint(QSize(cell->sizeHint().width(), qRound(heightOfRow(row))));
        cells.append(cell);
    }
    for (int row = 0; row < rows; ++row)
        table->setItemWidget(table->item(row), cells.at(row));
    // This closing row has no widget, so cellAtRow gives null for it and cellForItem passes it
    // over. The items it stands for are still marked by the scan, only not shown.
    if (all > rows) {
        auto* more = new QListWidgetItem(kMoreRowsFormat.arg(all).arg(rows), table);
        more->setFlags(Qt::ItemIsEnabled);
    }
}

EuiOtherPluginCell* EuiViewController::cellAtRow(int row) const
{
    QListWidget* table = pluginTable();
    if (!table || row < 0 || row >= table->count())
        return nullptr;
    return qobject_cast<EuiOtherPluginCell*>(table->itemWidget(table->item(row)));
}

EuiOtherPluginCell* EuiViewController::cellForItem(const std::shared_ptr<EuiXml_AItem>& item) const
{
    QListWidget* table = pluginTable();
    if (!table || !item)
        return nullptr;
    for (int row = 0; row < table->count(); ++row) {
        auto* cell = qobject_cast<EuiOtherPluginCell*>(table->itemWidget(table->item(row)));
        // Compares the object itself, not its name. An item without a row, such as one past
        // kMaxShownRows, gives null, which refreshRow accepts.
        if (cell && cell->objectValue() == item)
            return cell;
    }
    return nullptr;
}

void EuiViewController::refreshInstalledMarks()
{
    if (!m_xml)
        return;
    for (const auto& item : m_xml->otherAddOnItems()) {
        // Before the first scan there is no state to correct, and during an install the folder may
        // be half written; the end of the install sets the flag then.
        if (!item || !item->checked || item->busy)
            continue;
        const bool present = addOnPresent(*item);
        if (present != item->installed) {
            item->installed = present;
            refreshRow(item);
        }
    }
}

void EuiViewController::refreshRow(const std::shared_ptr<EuiXml_AItem>& item)
{
    // Code that changes installed or busy calls this so that the row shows it. Without a row the
    // flags simply stay on the item until a row is built from it.
    if (EuiOtherPluginCell* cell = cellForItem(item))
        cell->setObjectValue(item);
}

// ---- Optional add-ons: install and removal

void EuiViewController::onInstallItem(const std::shared_ptr<platform::JSONModel>& object, QWidget* sender)
{
    Q_UNUSED(sender);
    platform::logMethodTrace("-[EuiViewController onInstallItem:sender:]");
    const auto item = std::dynamic_pointer_cast<EuiXml_AItem>(object);
    if (!item)
        return;
    // The toggle has already flipped when the request arrives, so the row is refreshed to bring it
    // back to the item's flag.
    if (item->busy) {
        refreshRow(item);
        return;
    }
    // The row's toggle stays disabled until the install has ended.
    item->busy = true;
    refreshRow(item);
    Flintwell::showProgressOverlay(view());
    const QString url = item->url.value_or(QString());
    const std::optional<QString> server = currentServer();
    // Without a server the address is nothing, which encodedAddress turns into the empty text that
    // the client refuses.
    const std::optional<QString> address = server ? std::optional<QString>(*server + url) : std::nullopt;
    const std::optional<QString> savePath = cachedArchivePath(workPath(), url);
    setProgressValue(progress() ? progress()->doubleValue() : 0, QStringLiteral("正在下载 %1").arg(url));
    // Goes through the failure path instead of just returning: busy is set by now, and the toggle
    // would stay disabled.
    if (!savePath) {
        installDownloaded(item, false);
        return;
    }
    QPointer<EuiViewController> self(this);
    // Held weakly, so a pending download does not keep the item alive; if the item or the
    // controller has gone, the completion does nothing.
    std::weak_ptr<EuiXml_AItem> weakItem(item);
    HTTPRequestOperations::startDownloadWithUrl(eui::encodedAddress(address), *savePath,
                                                platform::ProgressReceiverRef(progress()), true,
                                                [self, weakItem](const platform::HttpRequestPtr&, bool success) {
                                                    const auto item = weakItem.lock();
                                                    if (self && item)
                                                        self->installDownloaded(item, success);
                                                }, platform::ReplyLimit::kArchive);
}

void EuiViewController::installDownloaded(const std::shared_ptr<EuiXml_AItem>& item, bool success)
{
    if (!success) {
        installFailed(item, QStringLiteral("下载失败！"), QStringLiteral("下载失败"));
        return;
    }
    showCompleteTip(QStringLiteral("下载成功!"));
    // busy stays set across this call: the install ends only in unpackFinished or installFailed.
    uncompress(item);
}

void EuiViewController::installFailed(const std::shared_ptr<EuiXml_AItem>& item, const QString& status,
                                      const QString& tip)
{
    showCompleteTip(status);
    // Whatever got written stays: the flag tells what is there.
    item->busy = false;
    // An unpack that stopped part way may have left the main folder behind; the toggle then shows
    // the add-on as installed, and it can be removed.
    item->installed = addOnPresent(*item);
    refreshRow(item);
    Flintwell::showTipOverlay(view(), QStringLiteral("failed"), tip);
}

void EuiViewController::uncompress(const std::shared_ptr<EuiXml_AItem>& item)
{
    setProgressValue(progress() ? progress()->doubleValue() : 0, QStringLiteral("正在解压..."));
    // Derived from the same url as in onInstallItem, so it names the file just saved.
    const std::optional<QString> archive = cachedArchivePath(workPath(), item->url.value_or(QString()));
    const std::optional<QString> addons = AppDelegate::addonsPath();
    // The download left the bar's maximum at 1.0; the entries count to 100.
    if (progress())
        progress()->setMaxValue(100);
    if (!archive || !addons) {
        unpackFinished(item, false, {}, platform::FWError());
        return;
    }
    QPointer<EuiViewController> self(this);
    std::weak_ptr<EuiXml_AItem> weakItem(item);
    // Shared by the unpacking thread and the blocks it posts, so it lives until the last of them
    // is gone. Atomic, because one thread adds while the other subtracts.
    auto queued = std::make_shared<std::atomic<int>>(0);
    // Each entry goes through joinContained below AddOns. Every entry is
    // reported here, in order, from the unpack's own thread.
    Flintwell::performBlockInBackground([self, weakItem, queued, archive = *archive, addons = *addons] {
        const auto report = [self, queued](int number, int count, const QString& name) {
            // The wait also ends once shutdown has begun, when the queued blocks may no longer be
            // run and the count might never fall.
            while (queued->load() >= kMaxQueuedEntryReports && !platform::shutdownBegun())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Counted before the block is posted; otherwise the block could subtract first.
            ++*queued;
            Flintwell::performBlockOnMainThread([self, queued, number, count, name] {
                // Subtracted before self is tested, so the count falls and the unpack goes on even
                // when the controller is gone. The bar's value is a percentage: entry 3 of 12
                // gives 25.
                --*queued;
                QM_LOG() << QStringLiteral("====%1").arg(name);
                if (self)
                    self->setProgressValue(double(number) / double(count) * 100.0,
                                           QStringLiteral("正在解压文件 %1").arg(name));
            });
        };
        platform::ArchiveReader::FolderResult result;
        platform::FWError error;
        const bool opened = platform::ArchiveReader::extractZipToFolder(archive, addons, report, &result, &error);
        // result and error are captured by value, since this thread's locals may be gone when the
        // block runs.
        Flintwell::performBlockOnMainThread([self, weakItem, opened, result, error] {
            const auto item = weakItem.lock();
            if (self && item)
                self->unpackFinished(item, opened, result, error);
        });
    });
}

void EuiViewController::unpackFinished(const std::shared_ptr<EuiXml_AItem>& item, bool opened,
                                       const platform::ArchiveReader::FolderResult& result,
                                       const platform::FWError& error)
{
    // Installed only when every entry was written: an entry refused,
    // unreadable, over a cap or not written leaves the add-on incomplete.
    if (!opened || result.entryCount == 0 || !result.passedOver.isEmpty()) {
        // An archive with 12 entries of which one was passed over fails just as an unopened or
        // empty one does; the log tells an unopened archive from an incomplete one.
        if (!opened)
            QM_LOG() << QStringLiteral("EUI add-on archive not unpacked: %1").arg(error.domain);
        else
            QM_LOG() << QStringLiteral("EUI add-on archive entries not written: %1")
                            .arg(result.passedOver.join(QStringLiteral(", ")));
        installFailed(item, QStringLiteral("文件解压失败！"), QStringLiteral("解压失败"));
        return;
    }
    showCompleteTip(QStringLiteral("安装成功！"));
    item->busy = false;
    // Taken from the complete unpack, not from the disk; refreshInstalledMarks compares it with
    // the folder at a later showing.
    item->installed = true;
    refreshRow(item);
    Flintwell::showTipOverlay(view(), QStringLiteral("success"), QStringLiteral("安装成功"));
}

void EuiViewController::onRemoveItem(const std::shared_ptr<platform::JSONModel>& object, QWidget* sender)
{
    Q_UNUSED(sender);
    platform::logMethodTrace("-[EuiViewController onRemoveItem:sender:]");
    const auto item = std::dynamic_pointer_cast<EuiXml_AItem>(object);
    if (!item)
        return;
    if (item->busy) {
        refreshRow(item);
        return;
    }
    const QString dirlist = item->dirlist.value_or(QString());
    const QString addons = AppDelegate::addonsPath().value_or(QString());
    const QString trash = AppDelegate::addOnsTrashPath().value_or(QString());
    // Names that are empty or not there are passed over; a name that would
    // lead out of AddOns is never moved, and is a failure like a folder
    // that is there and did not move.
    QStringList notMoved;
    if (!addons.isEmpty() && !trash.isEmpty()) {
        for (const EuiXml_AItem::DirName& name : item->dirNames()) {
            const std::optional<QString> source =
                name.folder ? platform::path::joinContained(addons, *name.folder) : std::nullopt;
            // Both joins are tested here because moveItemToTrash answers the same false for a
            // refused name as for a missing item, and of these only the refused name counts as a
            // failure.
            if (!source || !platform::path::joinContained(trash, *name.folder)) {
                notMoved.append(name.written);
                continue;
            }
            // Existence is asked first for the same reason: a folder that is not there is passed
            // over, although moveItemToTrash would return false for it.
            if (FWFileManager::existsItemAtPath(*source) && !tabs::moveItemToTrash(addons, trash, *name.folder))
                notMoved.append(name.written);
        }
    }
    // Read from the disk after the moves, since some folders may have stayed. Only the main folder
    // decides the flag, not the others in the dirlist.
    item->installed = addOnPresent(*item);
    refreshRow(item);
    // One name that stayed makes the whole removal a failure, even though the others have moved
    // and are not put back. The alert is built from the names that stayed.
    if (!notMoved.isEmpty()) {
        Flintwell::showTipOverlay(view(), QStringLiteral("failed"), QStringLiteral("操作失败"));
        Flintwell::showAlertViewWithTitle(
            QStringLiteral("操作失败"),
            QStringLiteral("以下插件:\n%1\n未能移动到:\n%2").arg(platform::listedNames(notMoved), trash));
        return;
    }
    Flintwell::showTipOverlay(view(), QStringLiteral("success"), QStringLiteral("操作成功"));
    // Shows the names as the document wrote them: "Grid|GridExtra" is split into two.
    const QString listed = platform::listedNames(dirlist.split(QLatin1Char('|')));
    Flintwell::showAlertViewWithTitle(QStringLiteral("操作成功"),
                                      QStringLiteral("以下插件:\n%1\n已移动到:\n%2").arg(listed, trash));
}
