/*
 * Runs the WowBox tab, from its two tables to the lists behind them. Three requests follow one
 * another: the manifest, the add-on catalogue, then the CRC-32 list; the first two handlers each
 * start the next step, because the manifest holds the later addresses. The catalogue fills the
 * category table, whose current row decides which add-ons the second table shows. The CRC-32 list
 * is what the file comparison walks, in slices. onSelected() opens the fetch in m_fetch, and the
 * chain reports its success or failure there.
 */
#include "sources/wowbox/WowBoxViewController.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QUrl>

#include "platform/Log.h"
#include "platform/PathString.h"
#include "platform/ui/DoubleProgressBar.h"
#include "request/HTTPRequestOperations.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"
#include "sources/common/PluginItemListModel.h"
#include "sources/common/WowBoxPluginItemCell.h"
#include "sources/wowbox/WowBoxPluginCategoryCell.h"
#include "ui_WowBoxViewController.h"
#include "utility/FlintwellString.h"

const QString WowBoxViewController::kNoGameFolderText = QStringLiteral("请选择游戏路径！");
const QString WowBoxViewController::kManifestRequestText = QStringLiteral("正在获取魔盒更新信息...");
const QString WowBoxViewController::kManifestFailedText = QStringLiteral("魔盒更新信息获取失败！");
const QString WowBoxViewController::kCatalogueRequestText = QStringLiteral("正在获取魔盒插件列表...");
const QString WowBoxViewController::kCatalogueFailedText = QStringLiteral("魔盒插件列表获取失败！");
const QString WowBoxViewController::kCrcListRequestText = QStringLiteral("正在获取插件文件列表...");
const QString WowBoxViewController::kCrcListFailedText = QStringLiteral("获取插件文件列表失败！");
const QString WowBoxViewController::kServiceName = QStringLiteral("魔盒服务");

namespace {

// What an add-on row of the WowBox table shows.
tabs::PluginRowContent describeAddOn(const platform::JSONModel& object)
{
    tabs::PluginRowContent row;
    const auto* item = dynamic_cast<const PluginList_PluginitemsItem*>(&object);
    if (!item)
        return row;
    row.name = item->name.value_or(QString());
    row.author = item->author.value_or(QString());
    // Text and formats must come from the same result: the ranges count positions in this
    // shortened text, not in the raw descript.
    AttributedText descript = item->displayDescript();
    row.descript = std::move(descript.string);
    row.descriptFormats = std::move(descript.formats);
    row.ignoreKey = item->foldername;
    return row;
}

// The HTTP client takes fully encoded addresses only: a document's address
// with a blank or raw non-ASCII characters is escaped; a text that forms no
// address stays as it is, and its request fails.
QString encodedAddress(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() && !url.isEmpty() ? url.toString(QUrl::FullyEncoded) : text;
}

} // namespace

WowBoxViewController::WowBoxViewController(QObject* parent)
    : tabs::FileListTabController(QStringLiteral("WowBoxViewController"), parent)
{
}

// Defined where the generated Ui header is included, since deleting m_ui needs the complete class.
WowBoxViewController::~WowBoxViewController() = default;

void WowBoxViewController::loadView()
{
    if (isViewLoaded())
        return;
    BaseViewController::loadView();
    m_ui = std::make_unique<Ui::WowBoxViewController>();
    m_ui->setupUi(view());
    m_categoryRows = new PluginCategoryListModel(this);
    WowBoxPluginCategoryCell::setUpTable(m_ui->pluginCategory, m_categoryRows);
    // Connected only after setUpTable(): setting the model is what gives the view its selection
    // model. A cleared current row is passed on as -1.
    connect(m_ui->pluginCategory->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { tableViewSelectionDidChange(current.isValid() ? current.row() : -1); });
    m_rows = new tabs::PluginItemListModel(this);
    WowBoxPluginItemCell::setUpTable(m_ui->pluginTable, m_rows);
    setOutlets(Outlets::of(*m_ui, m_rows));
    observeNotifications(true);
}

QListView* WowBoxViewController::pluginCategory() const
{
    return m_ui ? m_ui->pluginCategory : nullptr;
}

QListView* WowBoxViewController::pluginTable() const
{
    return m_ui ? m_ui->pluginTable : nullptr;
}

void WowBoxViewController::onSelected()
{
    if (m_fetch.begin())
        requestAddonsUpdater();
}

QString WowBoxViewController::traceClassName() const
{
    return QStringLiteral("WowBoxViewController");
}

QString WowBoxViewController::workPath() const
{
    return platform::path::appendingPathComponent(AppDelegate::cachePath(), QStringLiteral("Vovediz"));
}

QString WowBoxViewController::manifestAddress()
{
    return BuildConfig::wowboxBaseUrl() + QStringLiteral("AddonsUpdater.json");
}

QString WowBoxViewController::fileBaseAddress()
{
    return BuildConfig::wowboxBaseUrl() + QStringLiteral("AddOns");
}

QUrl WowBoxViewController::fileBaseUrl() const
{
    return QUrl(fileBaseAddress());
}

QString WowBoxViewController::compressSuffix() const
{
    return QStringLiteral(".7z");
}

// Shared by the three steps: reader turns the reply into a model, and handler is the member
// function that receives it. tw is handed through unchanged, so the handler can store the result
// in the matching member and ask for the matching next address.
void WowBoxViewController::requestStep(const QString& status, const std::optional<QString>& address,
                                       const QString& failedText, ModelReader reader, ModelHandler handler, bool tw)
{
    setProgressValue(progress() ? progress()->doubleValue() : 0, status);
    // The reply is parsed and its model built off the main thread.
    struct StepRead {
        bool failed = false;
        std::shared_ptr<platform::JSONModel> model;
    };
    // The controller may be gone when the reply comes; the pointer then reads null and the result
    // is dropped.
    QPointer<WowBoxViewController> self(this);
    const platform::HttpRequestPtr request = HTTPRequestOperations::startGetRequestWithUrl<StepRead>(
        encodedAddress(address.value_or(QString())),
        [reader](const std::optional<QVariantMap>& reply, const std::optional<platform::FWError>& error) {
            // A failed request and an unusable reply stay apart: the first sets failed and ends
            // the chain, the second arrives as a null model. Each handler judges that itself: the
            // manifest and the CRC-32 list are required, the catalogue is not.
            return error ? StepRead{true, nullptr} : StepRead{false, reader(reply)};
        },
        [self, failedText, handler, tw](const platform::HttpRequestPtr&, StepRead read) {
            if (!self)
                return;
            if (read.failed) {
                self->chainFailed(failedText);
                return;
            }
            (self.data()->*handler)(std::move(read.model), tw);
        }, platform::ReplyLimit::kDocument);
    if (request) {
        request->setDownloadProgressDelegate(platform::ProgressReceiverRef(progress()));
        request->setShowAccurateProgress(true);
    }
}

void WowBoxViewController::chainFailed(const QString& text)
{
    showCompleteTip(text);
    m_fetch.failed();
}

void WowBoxViewController::requestAddonsUpdater()
{
    view();
    // No request is sent without a game folder, but the fetch opened by onSelected() must still be
    // closed as failed.
    if (Flintwell::isStringEmpty(AppDelegate::addonsPath())) {
        setProgressValue(progress() ? progress()->doubleValue() : 0, kNoGameFolderText);
        m_fetch.failed();
        return;
    }
    if (btnUpdate())
        btnUpdate()->setEnabled(false);
    // The manifest address is this base plus a file name, so an empty base would leave only the
    // bare name to request.
    if (BuildConfig::wowboxBaseUrl().isEmpty()) {
        QM_LOG() << BuildConfig::notConfiguredLogText(kServiceName, kBaseUrlKey);
        chainFailed(BuildConfig::notConfiguredText(kServiceName, kBaseUrlKey));
        return;
    }
    requestStep(kManifestRequestText, manifestAddress(), kManifestFailedText, &AddonsUpdater::fromReply,
                &WowBoxViewController::manifestArrived, false);
}

void WowBoxViewController::manifestArrived(std::shared_ptr<platform::JSONModel> model, bool)
{
    // The cast gives null both for a missing model and for one of another type, so one test covers
    // both.
    m_addonsUpdater = std::dynamic_pointer_cast<AddonsUpdater>(model);
    if (!m_addonsUpdater) {
        // A reply that brought no manifest ends the chain like a failed
        // request: the running request's text would stay for good.
        QM_LOG() << "WowBox manifest unreadable";
        chainFailed(kManifestFailedText);
        return;
    }
    getPluginList(false);
}

void WowBoxViewController::getPluginList(bool tw)
{
    if (!m_addonsUpdater)
        return;
    requestStep(kCatalogueRequestText, tw ? m_addonsUpdater->pluglistjsonaddr_TW : m_addonsUpdater->pluglistjsonaddr,
                kCatalogueFailedText, &PluginList::fromReply, &WowBoxViewController::catalogueArrived, tw);
}

void WowBoxViewController::catalogueArrived(std::shared_ptr<platform::JSONModel> model, bool tw)
{
    (tw ? m_listTw : m_list) = std::dynamic_pointer_cast<PluginList>(model);
    if (!m_list)
        QM_LOG() << "WowBox catalogue unreadable: the tab goes on without it";
    // Runs without a catalogue too, which empties the tables instead of leaving the previous
    // add-ons. The CRC-32 list is still requested afterwards, as its address comes from the
    // manifest.
    reloadCategories();
    onIgnoreChanged();
    getPluginCrcList(tw);
}

void WowBoxViewController::getPluginCrcList(bool tw)
{
    if (!m_addonsUpdater)
        return;
    requestStep(kCrcListRequestText, tw ? m_addonsUpdater->plugjsonaddr_TW : m_addonsUpdater->plugjsonaddr,
                kCrcListFailedText, &PluginCrcList::fromReply, &WowBoxViewController::crcListArrived, tw);
}

void WowBoxViewController::crcListArrived(std::shared_ptr<platform::JSONModel> model, bool tw)
{
    std::shared_ptr<PluginCrcList> crc = std::dynamic_pointer_cast<PluginCrcList>(model);
    if (!crc) {
        // A transfer that brought no list is a failed fetch, not an empty
        // list: comparing would only report that nothing needs updating.
        QM_LOG() << "WowBox CRC-32 list unreadable";
        chainFailed(kCrcListFailedText);
        return;
    }
    showCompleteTip(QString());
    if (btnUpdate())
        btnUpdate()->setEnabled(true);
    m_fetch.succeeded();
    (tw ? m_crcTw : m_crc) = std::move(crc);
    // The list has to be stored before a comparison starts, because walkSourceList() reads it from
    // m_crc.
    if (AppDelegate::wowPath())
        chekFileDiffence(false);
}

void WowBoxViewController::reloadCategories()
{
    if (!m_categoryRows)
        return;
    // Cleared by hand because a model reset drops the current row without emitting
    // currentRowChanged; the old catalogue's category would otherwise stay in use.
    m_currentCategory.reset();
    m_categoryRows->setCategories(m_list ? m_list->plugins.value_or(QList<PluginCategoryListModel::Category>())
                                         : QList<PluginCategoryListModel::Category>());
    // Empties the add-on table first. Selecting row 0 below then emits currentRowChanged, which
    // fills it through tableViewSelectionDidChange().
    reloadPluginTable();
    // The all-add-ons category is shown from the start.
    if (m_categoryRows->rowCount() > 0 && pluginCategory())
        pluginCategory()->setCurrentIndex(m_categoryRows->index(0));
}

void WowBoxViewController::tableViewSelectionDidChange(int row)
{
    if (!m_categoryRows)
        return;
    const PluginCategoryListModel::Category category = m_categoryRows->categoryAt(row);
    // With no category for the row, the add-ons already shown stay.
    if (!category)
        return;
    m_currentCategory = category;
    reloadPluginTable();
}

void WowBoxViewController::reloadPluginTable()
{
    if (!m_rows)
        return;
    QList<tabs::PluginItemListModel::Object> objects;
    if (m_currentCategory && m_currentCategory->pluginitems) {
        objects.reserve(m_currentCategory->pluginitems->size());
        for (const auto& item : *m_currentCategory->pluginitems)
            objects.append(item);
    }
    m_rows->setObjects(std::move(objects), &describeAddOn);
}

void WowBoxViewController::walkSourceList(tabs::FileListComparison& comparison)
{
    if (const auto list = comparison.walkedList(m_crc))
        walkCrcList(*list, comparison);
}

// The walk can be resumed: its position lives in the comparison, and a full slice returns without
// advancing it. Stopped at entry 3, file 40, the next call calls beginAddOn() for entry 3 again
// and goes on with file 40.
void WowBoxViewController::walkCrcList(const PluginCrcList& list, tabs::FileListComparison& comparison)
{
    if (!list.Crc32)
        return;
    const auto& entries = *list.Crc32;
    // The total is counted in the first slice, as later ones walk the same list. It is an upper
    // bound: null files and add-ons that beginAddOn() turns down are counted too, though the walk
    // skips them.
    if (comparison.sliceCount() <= 1) {
        qsizetype listed = 0;
        for (const auto& entry : entries)
            listed += entry && entry->files ? entry->files->size() : 0;
        comparison.setListedFileCount(listed);
    }
    auto& at = comparison.position();
    // The step also runs after a continue, so a skipped add-on still sets the file position back
    // to 0 for the next one.
    for (; at.entry < entries.size(); ++at.entry, at.file = 0) {
        // Together with the test in the file loop, this asks once per file: here for file 0,
        // before the add-on is begun, and there for the later ones.
        if (at.file == 0 && comparison.sliceFull())
            return;
        const auto& entry = entries[at.entry];
        // beginAddOn() comes before the test for files, so an add-on without a file list is still
        // announced to the comparison.
        if (!entry || !comparison.beginAddOn(entry->folder) || !entry->files)
            continue;
        const auto& files = *entry->files;
        for (; at.file < files.size(); ++at.file) {
            if (at.file > 0 && comparison.sliceFull())
                return;
            const auto& file = files[at.file];
            if (!file)
                continue;
            const std::optional<QString>& path = file->file();
            // Without a folder or a path there is no file below AddOns: the
            // empty relative path is refused like any path leading out.
            const QString relativePath = entry->folder && !entry->folder->isEmpty() && path && !path->isEmpty()
                                             ? comparison.joinedPath(*entry->folder, *path)
                                             : QString();
            // A checksum of 0 is passed on rather than skipped here, so the file still reaches the
            // comparison.
            comparison.addFileWithCrc(relativePath, file->checksum());
        }
    }
}

std::optional<QStringList> WowBoxViewController::allPluginDirs() const
{
    // No catalogue gives nullopt, which a caller can tell from a catalogue whose add-ons name no
    // folders: that gives an empty list.
    if (!m_list)
        return std::nullopt;
    return m_list->allPluginDirs;
}
