/*
 * Fetches the BigFoot file list, shows its add-ons as table rows and feeds their files to the
 * comparison. Control runs from onSelected() through requestFileList() to the download; then
 * fileListArrived() has the archive unpacked and parsed in the background, and fileListRead()
 * stores the list, fills the table and starts the comparison. walkSourceList() reads the stored
 * list slice by slice. m_fetch follows the fetch: begin() opens it, and it ends with succeeded()
 * or through fetchFailed().
 */
#include "sources/bigfoot/BigfootViewController.h"

#include <QAbstractButton>
#include <QListView>
#include <QPointer>

#include "platform/ArchiveReader.h"
#include "platform/Log.h"
#include "platform/PathString.h"
#include "platform/ui/DoubleProgressBar.h"
#include "request/HTTPRequestOperations.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"
#include "sources/common/PluginItemListModel.h"
#include "sources/common/WowBoxPluginItemCell.h"
#include "ui_BigfootViewController.h"
#include "utility/FlintwellObject.h"

const QString BigfootViewController::kFetchingText = QStringLiteral("获取大脚更新...");
const QString BigfootViewController::kFetchFailedText = QStringLiteral("获取大脚更新失败！");
const QString BigfootViewController::kServiceName = QStringLiteral("大脚服务");

namespace {

tabs::PluginRowContent describeAddOn(const platform::JSONModel& object)
{
    tabs::PluginRowContent row;
    // An object of another type gives an empty row. An add-on without a folder name gets a row but
    // no ignore key.
    const auto* item = dynamic_cast<const BigFootFileList_AddOnItem*>(&object);
    if (!item)
        return row;
    row.name = item->Title_zhCN.value_or(QString());
    row.author = item->Author.value_or(QString());
    row.descript = item->des();
    row.ignoreKey = item->folderName();
    return row;
}

} // namespace

BigfootViewController::BigfootViewController(QObject* parent)
    : tabs::FileListTabController(QStringLiteral("BigfootViewController"), parent)
{
}

BigfootViewController::~BigfootViewController() = default;

void BigfootViewController::loadView()
{
    if (isViewLoaded())
        return;
    // The base runs first so that view() is there for setupUi(), and the outlets are taken last
    // because setupUi() makes the widgets they point to.
    BaseViewController::loadView();
    m_ui = std::make_unique<Ui::BigfootViewController>();
    m_ui->setupUi(view());
    m_rows = new tabs::PluginItemListModel(this);
    WowBoxPluginItemCell::setUpTable(m_ui->pluginTable, m_rows);
    Outlets outlets;
    outlets.btnUpdate = m_ui->btnUpdate;
    outlets.progress = m_ui->progress;
    outlets.tipField = m_ui->tipField;
    outlets.selectAll = m_ui->selectAll;
    outlets.pluginRows = m_rows;
    setOutlets(outlets);
    observeNotifications(true);
}

QListView* BigfootViewController::pluginTable() const
{
    return m_ui ? m_ui->pluginTable : nullptr;
}

void BigfootViewController::onSelected()
{
    if (m_fetch.begin())
        requestFileList();
}

QString BigfootViewController::traceClassName() const
{
    return QStringLiteral("BigfootViewController");
}

QString BigfootViewController::workPath() const
{
    return platform::path::appendingPathComponent(AppDelegate::cachePath(), QStringLiteral("BigFoot"));
}

QString BigfootViewController::fileListPath(bool appendZ) const
{
    const QString path = platform::path::appendingPathComponent(workPath(), QStringLiteral("filelist.xml"));
    return appendZ ? path + QStringLiteral(".z") : path;
}

QString BigfootViewController::fileListAddress()
{
    // The parts are joined without a separator, so the configured base has to end with "/".
    return BuildConfig::bigfootBaseUrl() + QStringLiteral("Interface/3.1/filelist.xml.z");
}

QString BigfootViewController::fileBaseAddress()
{
    return BuildConfig::bigfootBaseUrl() + QStringLiteral("Interface/3.1/Interface/AddOns/");
}

QUrl BigfootViewController::fileBaseUrl() const
{
    return QUrl(fileBaseAddress());
}

QString BigfootViewController::compressSuffix() const
{
    return QStringLiteral(".z");
}

void BigfootViewController::requestFileList()
{
    platform::logMethodTrace("-[BigfootViewController requestFileList]");
    view();
    if (btnUpdate())
        btnUpdate()->setEnabled(false);
    if (BuildConfig::bigfootBaseUrl().isEmpty()) {
        QM_LOG() << BuildConfig::notConfiguredLogText(kServiceName, kBaseUrlKey);
        fetchFailed(BuildConfig::notConfiguredText(kServiceName, kBaseUrlKey));
        return;
    }
    setProgressValue(progress() ? progress()->doubleValue() : 0, kFetchingText);
    QPointer<BigfootViewController> self(this);
    // The reply goes to the same ".z" path that fileListArrived() reads. The controller may be
    // gone when the answer comes, so the callback checks a QPointer.
    HTTPRequestOperations::startDownloadWithUrl(
        fileListAddress(), fileListPath(true), platform::ProgressReceiverRef(progress()), true,
        [self](const platform::HttpRequestPtr&, bool success) {
            if (self)
                self->fileListArrived(success);
        }, platform::ReplyLimit::kDocument);
}

void BigfootViewController::fetchFailed(const QString& text)
{
    showCompleteTip(text);
    m_fetch.failed();
}

void BigfootViewController::fileListArrived(bool success)
{
    if (!success) {
        fetchFailed(kFetchFailedText);
        return;
    }
    // Still fetching (m_fetch, and the fetching text stays) until the list
    // has been read: a list of tens of megabytes is unzipped and parsed by
    // a background job.
    struct Read {
        std::shared_ptr<BigFootFileList> list;
        QString failure;  // for the log
    };
    QPointer<BigfootViewController> self(this);
    // The first function runs in the background and gets only the archive's path, worked out
    // beforehand, so it does not touch the controller; the second hands the result over if the
    // controller still exists.
    Flintwell::performReadInBackground<Read>(
        [archive = fileListPath(true)] {
            platform::FWError error;
            const std::optional<QByteArray> xml =
                platform::ArchiveReader::readFirstZipEntry(archive, kMaxListBytes, nullptr, &error);
            Read read;
            read.list = xml ? BigFootFileList::fromXmlData(*xml) : nullptr;
            // The log tells two failures apart: the archive reader's error when nothing was
            // unpacked, "no model" when bytes came out but gave no list.
            if (!read.list)
                read.failure = xml ? QStringLiteral("no model") : error.domain;
            return read;
        },
        [self](Read read) {
            if (self)
                self->fileListRead(std::move(read.list), read.failure);
        });
}

void BigfootViewController::fileListRead(std::shared_ptr<BigFootFileList> list, const QString& failure)
{
    // Clears the fetching text before the outcome is looked at: done later, it would wipe the
    // failure text that fetchFailed() sets.
    showCompleteTip(QString());
    // Stored even when null, so a failed read also empties the table instead of leaving the rows
    // of an earlier list.
    m_fileList = std::move(list);
    reloadTable();
    if (!m_fileList) {
        // A transfer that brought no readable list is a failed fetch, not an
        // empty list: comparing would only report that nothing needs updating.
        QM_LOG() << QStringLiteral("BigFoot file list unreadable: %1").arg(failure);
        fetchFailed(kFetchFailedText);
        return;
    }
    m_fetch.succeeded();
    onIgnoreChanged();
    chekFileDiffence(false);
}

void BigfootViewController::reloadTable()
{
    if (!m_rows)
        return;
    // Null entries are left out, so a row number need not equal the index in AddOn.
    QList<tabs::PluginItemListModel::Object> objects;
    if (m_fileList && m_fileList->AddOn) {
        objects.reserve(m_fileList->AddOn->size());
        for (const auto& item : *m_fileList->AddOn)
            if (item)
                objects.append(item);
    }
    m_rows->setObjects(std::move(objects), &describeAddOn);
}

void BigfootViewController::walkSourceList(tabs::FileListComparison& comparison)
{
    if (const auto list = comparison.walkedList(m_fileList))
        walkFileList(*list, comparison);
}

void BigfootViewController::walkFileList(const BigFootFileList& list, tabs::FileListComparison& comparison)
{
    if (!list.AddOn)
        return;
    const auto& addOns = *list.AddOn;
    // The total is counted in the first slice only, over the whole list: add-ons with 3 and 4
    // files give 7, including null file entries and add-ons refused below.
    if (comparison.sliceCount() <= 1) {
        qsizetype listed = 0;
        for (const auto& addOn : addOns)
            listed += addOn && addOn->File ? addOn->File->size() : 0;
        comparison.setListedFileCount(listed);
    }
    // A reference to the position the comparison keeps between slices, so a plain return saves the
    // place: stopped at entry 2, file 5, the next call goes on there. Moving to the next entry
    // sets the file back to 0, also after a continue.
    auto& at = comparison.position();
    for (; at.entry < addOns.size(); ++at.entry, at.file = 0) {
        if (at.file == 0 && comparison.sliceFull())
            return;
        const auto& addOn = addOns[at.entry];
        if (!addOn || !comparison.beginAddOn(addOn->name))
            continue;
        if (!addOn->File)
            continue;
        const auto& files = *addOn->File;
        const std::optional<QString> folder = addOn->folderName();
        for (; at.file < files.size(); ++at.file) {
            // The first file is taken without asking, so a begun add-on gets past it in the same
            // slice, and a stop at file 0 means beginAddOn() has not run for that entry. After a
            // stop further in, the next slice calls it again.
            if (at.file > 0 && comparison.sliceFull())
                return;
            const auto& file = files[at.file];
            if (!file)
                continue;
            const std::optional<QString>& path = file->path();
            // Without a folder name or a path there is no file below AddOns:
            // the empty relative path is refused like any path leading out.
            const QString relativePath = folder && path && !path->isEmpty()
                                             ? comparison.joinedPath(*folder, *path)
                                             : QString();
            comparison.addFileWithMd5(relativePath, file->checksum);
        }
    }
}

std::optional<QStringList> BigfootViewController::allPluginDirs() const
{
    // No list at all is told apart from a list without named add-ons, which gives an empty
    // QStringList.
    if (!m_fileList)
        return std::nullopt;
    return m_fileList->allPluginDirs();
}
