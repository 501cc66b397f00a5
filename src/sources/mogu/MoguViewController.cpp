#include "sources/mogu/MoguViewController.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QPushButton>
#include <QTemporaryDir>

#include "engine/TemporaryFiles.h"
#include "platform/ArchiveReader.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PathString.h"
#include "platform/ShownText.h"
#include "platform/ui/DoubleProgressBar.h"
#include "request/HttpRequestManager.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"
#include "sources/common/ReplaceItem.h"
#include "sources/mogu/PluginCell.h"
#include "ui_MoguViewController.h"
#include "utility/FWFileManager.h"
#include "utility/FlintwellObject.h"
#include "utility/FlintwellString.h"
#include "utility/ui/FlintwellOverlay.h"

namespace {

// The row still shows the entry (rows are reused for other entries while
// scrolling and at every reload): only then is its toggle the entry's.
PluginCell* rowOf(PluginCell* cell, const std::shared_ptr<MoGuPluginList_PItem>& item)
{
    return cell && cell->objectValue() == item ? cell : nullptr;
}

// Main thread only: read when a job starts, and copied into it.
std::function<void()> g_jobGate;

} // namespace

const QString MoguViewController::kServiceName = QStringLiteral("Mogu服务");

MoguViewController::MoguViewController(QObject* parent)
    : BaseViewController(QStringLiteral("MoguViewController"), parent)
{
}

MoguViewController::~MoguViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The table outlives this part of the object (the base deletes the view).
    if (m_ui && m_ui->pluginTable) {
        m_ui->pluginTable->setDataSource(nullptr);
        m_ui->pluginTable->setCellFactory({});
    }
}

void MoguViewController::loadView()
{
    if (isViewLoaded())
        return;
    BaseViewController::loadView();
    m_ui = std::make_unique<Ui::MoguViewController>();
    m_ui->setupUi(view());
    m_ui->tipField->setText(m_tip);

    PluginTableView* table = m_ui->pluginTable;
    table->setDataSource(this);
    table->setCellFactory([this](QWidget* parent) {
        auto* cell = new PluginCell(parent);
        cell->setDelegate(this);
        return cell;
    });

    QLineEdit* search = m_ui->searchField;
    connect(search, &QLineEdit::textEdited, this, [this] { onSearchAction(m_ui->searchField); });
    connect(search, &QLineEdit::returnPressed, this, [this] { onSearchAction(m_ui->searchField); });

    platform::NotificationCenter::defaultCenter().addObserver(
        this, AppDelegate::kWowPathChangedNotification, [this](const platform::Notification&) { onWowPathChanged(); });

    // Read now, shown only once the version text says it is current (or by
    // a search).
    if (FWFileManager::existsItemAtPath(pluginListPath())) {
        m_readingCache = true;
        readListInBackground(pluginListPath(), [](MoguViewController& tab, std::shared_ptr<MoGuPluginList> list) {
            tab.cachedListRead(std::move(list));
        });
    }
}

void MoguViewController::readListInBackground(const QString& path, ListRead done)
{
    QPointer<MoguViewController> self(this);
    const std::function<void()> gate = g_jobGate;
    Flintwell::performBlockInBackground([self, path, gate, done = std::move(done)] {
        if (gate)
            gate();
        std::shared_ptr<MoGuPluginList> list = MoGuPluginList::fromFile(path);
        Flintwell::performBlockOnMainThread([self, done, list = std::move(list)] {
            if (self)
                done(*self, list);
        });
    });
}

void MoguViewController::cachedListRead(std::shared_ptr<MoGuPluginList> list)
{
    m_readingCache = false;
    m_pluginList = std::move(list);
    if (m_pendingVersion) {
        const QString version = *m_pendingVersion;
        m_pendingVersion.reset();
        listVersionKnown(version);
    }
}

void MoguViewController::onSelected()
{
    view();
    if (m_requesting)
        return;
    // Fetched once per run; AddOns may have changed since (other tabs, the
    // game folder), so the marks are taken again.
    if (m_listShown) {
        checkInstallStatusAndReload();
        return;
    }
    // Never fetched, or the last fetch failed: ask (again).
    getInfo();
}

void MoguViewController::onWowPathChanged()
{
    onSelected();
}

QString MoguViewController::workPath()
{
    return platform::path::appendingPathComponent(AppDelegate::cachePath(), QStringLiteral("MoguPlugin"));
}

QString MoguViewController::pluginListPath()
{
    return platform::path::appendingPathComponent(workPath(), QStringLiteral("pluglist.xml"));
}

QString MoguViewController::archivesPath()
{
    return platform::path::appendingPathComponent(workPath(), QStringLiteral("Archives"));
}

QString MoguViewController::infoAddress()
{
    return BuildConfig::moguBaseUrl() + QStringLiteral("/wowver/Info.txt");
}

QString MoguViewController::pluginListAddress()
{
    return BuildConfig::moguBaseUrl() + QStringLiteral("/soft/xml/pluglist.xml");
}

QString MoguViewController::archiveAddress(const MoGuPluginList& list, const MoGuPluginList_PItem& item)
{
    return list.DownLoadUrl.value_or(QString()) + Flintwell::URLEncodedString(item.Url.value_or(QString()));
}

void MoguViewController::getInfo()
{
    if (BuildConfig::moguBaseUrl().isEmpty()) {
        setTip(BuildConfig::notConfiguredText(kServiceName, "moguBaseUrl"));
        QM_LOG() << BuildConfig::notConfiguredLogText(kServiceName, "moguBaseUrl");
        return;
    }
    m_requesting = true;
    QPointer<MoguViewController> self(this);
    // A plain text, decoded and split into lines off the main thread (a reply
    // may be tens of megabytes).
    HttpRequestManager::sharedHttpRequestManager().startGetRequestWithUrl(
        infoAddress(),
        [self](const platform::HttpRequestPtr& request, bool) {
            if (!self || !request)
                return;
            // A failed transfer, or a reply that is not the document (an
            // error status), brings no version text, whatever body came with it.
            const int status = request->responseStatusCode();
            const bool received = !request->error() && status >= 200 && status < 300;
            Flintwell::performReadInBackground<std::optional<QStringList>>(
                [received, text = request->responseText()]() -> std::optional<QStringList> {
                    const std::optional<QString> decoded = received ? text.decoded() : std::nullopt;
                    if (!decoded)
                        return std::nullopt;
                    return MoGuPluginList::infoLines(*decoded);
                },
                [self](std::optional<QStringList> lines) {
                    if (self)
                        self->infoArrived(std::move(lines));
                });
        },
        platform::ReplyLimit::kDocument);
}

void MoguViewController::infoArrived(std::optional<QStringList> lines)
{
    const std::optional<QString> version = lines ? MoGuPluginList::listVersionOfLines(*lines) : std::nullopt;
    if (lines)
        m_fileMd5s = std::move(lines);
    if (!version) {
        // Not there, or no list version in it: said, and asked again on the
        // next showing.
        m_requesting = false;
        setTip(QStringLiteral("获取插件列表版本失败！"));
        return;
    }
    // The cached list is compared once it has been read.
    if (m_readingCache)
        m_pendingVersion = version;
    else
        listVersionKnown(*version);
}

void MoguViewController::listVersionKnown(const QString& version)
{
    if (m_pluginList && m_pluginList->hasVersion(version)) {
        m_requesting = false;
        m_listShown = true;
        checkInstallStatusAndReload();
    } else {
        getPluginList();
    }
}

void MoguViewController::getPluginList()
{
    platform::logMethodTrace("-[MoguViewController getPluginList]");
    view();
    setTip(QStringLiteral("获取插件列表..."));
    // Fetched beside the cached copy, which a reply that is no list (an
    // error page) must not replace.
    const QString fetched = pluginListPath() + QStringLiteral(".download");
    QPointer<MoguViewController> self(this);
    startDownloadWithUrl(pluginListAddress(), fetched, platform::ProgressReceiverRef(progress()), true,
                         [self](const platform::HttpRequestPtr&, bool success) {
                             if (self)
                                 self->pluginListArrived(success);
                         }, platform::ReplyLimit::kDocument);
}

void MoguViewController::pluginListArrived(bool success)
{
    const QString fetched = pluginListPath() + QStringLiteral(".download");
    if (!success) {
        pluginListRead(false, nullptr);
        return;
    }
    // Still fetching (m_requesting) until it has been read.
    readListInBackground(fetched, [](MoguViewController& tab, std::shared_ptr<MoGuPluginList> list) {
        tab.pluginListRead(true, std::move(list));
    });
}

void MoguViewController::pluginListRead(bool received, std::shared_ptr<MoGuPluginList> list)
{
    m_requesting = false;
    const QString fetched = pluginListPath() + QStringLiteral(".download");
    // Only a list with a version can ever be current: anything else (no
    // list, an error page read as a document of other keys) is a failed
    // fetch, not cached, and the list read before stays for searches.
    if (!list || !list->ver) {
        if (received)
            QM_LOG() << QStringLiteral("Mogu add-on list unreadable; the cached copy stays");
        FWFileManager::removeItemAtPath(fetched);
        setTip(QStringLiteral("获取插件列表失败！"));
        return;
    }
    platform::FWError error;
    if (!tabs::replaceItemAtPath(pluginListPath(), fetched, &error))
        QM_LOG() << QStringLiteral("Mogu add-on list not cached: %1").arg(error.description());
    setTip(QString());
    m_pluginList = std::move(list);
    m_listShown = true;
    checkInstallStatusAndReload();
}

void MoguViewController::checkInstallStatusAndReload()
{
    platform::logMethodTrace("-[MoguViewController checkInstallStatusAndReload]");
    view();
    const QString keyword = m_ui->searchField->text();
    const std::optional<QString> addons = AppDelegate::addonsPath();
    if (Flintwell::isStringEmpty(addons)) {
        // Nothing to mark against: nothing shown as installed either.
        setTip(QStringLiteral("请选择游戏路径！"));
        m_localPlugins.reset();
        markInstalled();
        m_plugins.reset();
        m_ui->pluginTable->reloadData();
        return;
    }
    // Names the row's button as it reads while off.
    setTip(QStringLiteral("搜索指定的插件，点击“%1”即可安装！").arg(PluginCell::kInstallTitle));
    makeSureOfAddOnsFolder(*addons);

    if (QFileInfo(*addons).isDir()) {
        QStringList names;
        for (const QString& path : FWFileManager::listItemsInDirectoryAtPath(*addons, false))
            names.append(platform::path::lastPathComponent(path));
        m_localPlugins = names;
    } else {
        m_localPlugins.reset();
    }
    markInstalled();
    filtePluginsByKeyword(keyword);
}

void MoguViewController::markInstalled()
{
    if (!m_pluginList || !m_pluginList->P)
        return;
    // One look-up per entry: the list may hold hundreds of thousands of
    // entries, the AddOns folder tens of thousands.
    const QSet<QString> local = m_localPlugins ? QSet<QString>(m_localPlugins->cbegin(), m_localPlugins->cend())
                                               : QSet<QString>();
    for (const auto& entry : *m_pluginList->P)
        entry->installed = m_localPlugins && entry->Folder && local.contains(*entry->Folder);
}

void MoguViewController::makeSureOfAddOnsFolder(const QString& addons)
{
    // A folder, or a link to one, is left alone.
    if (QFileInfo(addons).isDir())
        return;
    // A plain file in its place keeps its contents under another name.
    if (FWFileManager::isFileItemAtPath(addons))
        FWFileManager::moveItemAtPath(addons, addons + QStringLiteral("_back"));
    FWFileManager::createDirectoriesForPath(addons);
}

void MoguViewController::onSearchAction(QLineEdit* sender)
{
    filtePluginsByKeyword(sender ? sender->text() : QString());
}

void MoguViewController::filtePluginsByKeyword(const QString& keyword)
{
    if (Flintwell::isStringEmptyOrBlank(keyword)) {
        m_plugins = m_pluginList ? m_pluginList->P : std::nullopt;
    } else {
        // The keyword is not trimmed: its blanks are part of the search.
        const QString wanted = keyword.toLower();
        Entries found;
        if (m_pluginList && m_pluginList->P) {
            const Entries& entries = *m_pluginList->P;
            if (m_loweredList != m_pluginList || m_loweredNames.size() != entries.size()) {
                m_loweredNames.clear();
                m_loweredNames.reserve(entries.size());
                for (const auto& entry : entries)
                    m_loweredNames.append(entry->Name ? entry->Name->toLower() : QString());
                m_loweredList = m_pluginList;
            }
            for (qsizetype i = 0; i < entries.size(); ++i) {
                if (entries.at(i)->Name && Flintwell::contains(m_loweredNames.at(i), wanted))
                    found.append(entries.at(i));
            }
        }
        m_plugins = std::move(found);
    }
    if (m_ui)
        m_ui->pluginTable->reloadData();
}

void MoguViewController::onInstallItem(const std::shared_ptr<platform::JSONModel>& item, QWidget* sender)
{
    platform::logMethodTrace("-[MoguViewController onInstallItem:sender:]");
    const auto entry = std::dynamic_pointer_cast<MoGuPluginList_PItem>(item);
    if (!entry)
        return;
    auto* cell = qobject_cast<PluginCell*>(sender);
    const QPointer<platform::ProgressOverlay> busy = Flintwell::showProgressOverlay(view());

    const std::optional<QString> savePath =
        entry->Url ? platform::path::joinContained(archivesPath(), *entry->Url) : std::nullopt;
    if (!savePath) {
        // An archive path that leads out of the archives folder is never fetched.
        QM_LOG() << QStringLiteral("Mogu archive path refused: %1").arg(mogu::orNull(entry->Url));
        showCompleteTip(QStringLiteral("下载失败！"));
        installFailed(entry, cell, busy, QStringLiteral("文件下载失败"));
        return;
    }
    const QString address = m_pluginList ? archiveAddress(*m_pluginList, *entry)
                                         : Flintwell::URLEncodedString(*entry->Url);
    setTip(QStringLiteral("正在下载 %1").arg(*entry->Url));

    QPointer<MoguViewController> self(this);
    QPointer<PluginCell> row(cell);
    // The entry is kept by the completion: the list may be replaced meanwhile,
    // and the install still has to end (its busy overlay hides with the tip).
    startDownloadWithUrl(address, *savePath, platform::ProgressReceiverRef(progress()), true,
                         [self, entry, row, busy](const platform::HttpRequestPtr&, bool success) {
                             if (!self)
                                 return;
                             if (success) {
                                 self->showCompleteTip(QStringLiteral("下载成功！"));
                                 self->uncompress(entry, row, busy);
                                 return;
                             }
                             self->showCompleteTip(QStringLiteral("下载失败！"));
                             self->installFailed(entry, row, busy, QStringLiteral("文件下载失败"));
                         }, platform::ReplyLimit::kArchive);
}

void MoguViewController::uncompress(const std::shared_ptr<MoGuPluginList_PItem>& item, PluginCell* cell)
{
    uncompress(item, cell, nullptr);
}

void MoguViewController::uncompress(const std::shared_ptr<MoGuPluginList_PItem>& item, PluginCell* cell,
                                    const QPointer<platform::ProgressOverlay>& busy)
{
    if (!item)
        return;
    setTip(QStringLiteral("正在解压..."));
    const QString work = workPath();
    const std::optional<QString> archive =
        item->Url ? platform::path::joinContained(archivesPath(), *item->Url) : std::nullopt;
    if (!archive) {
        unpackEnded(item, cell, busy, std::nullopt,
                    platform::FWError(QStringLiteral("archive path refused: %1").arg(mogu::orNull(item->Url)), 0));
        return;
    }

    // An archive may be large, or hostile in its size: it is unpacked on a
    // thread of its own, never in the window's.
    QPointer<MoguViewController> self(this);
    QPointer<PluginCell> row(cell);
    const std::function<void()> gate = g_jobGate;
    Flintwell::performBlockInBackground([self, item, row, busy, gate, work, archive = *archive] {
        if (gate)
            gate();
        FWFileManager::createDirectoriesForPath(work);
        // Each archive is unpacked into a folder of its own below the work
        // folder, so that nothing an earlier archive left there (an older
        // copy of the same add-on folder, the cached list) is mixed in or
        // replaced. What a killed unpack left there goes first.
        engine::removeStaleTemporaryFiles(work);
        QTemporaryDir staging(platform::path::appendingPathComponent(work, engine::kUnpackFolderTemplate));
        platform::FWError error;
        std::optional<QString> unpacked;
        if (!staging.isValid())
            error = platform::FWError(staging.errorString(), 0);
        else if (platform::ArchiveReader::extractRarToFolder(archive, staging.path(), &error))
            unpacked = staging.path();
        // Kept for the move on success; on failure gone here, off the
        // window's thread, before the failure is told.
        if (unpacked)
            staging.setAutoRemove(false);
        else
            staging.remove();
        Flintwell::performBlockOnMainThread([self, item, row, busy, unpacked, error] {
            if (self)
                self->unpackEnded(item, row, busy, unpacked, error);
            else if (unpacked)
                Flintwell::performBlockInBackground([unpacked] { FWFileManager::removeItemAtPath(*unpacked); });
        });
    });
}

void MoguViewController::unpackEnded(const std::shared_ptr<MoGuPluginList_PItem>& item, PluginCell* cell,
                                     const QPointer<platform::ProgressOverlay>& busy,
                                     const std::optional<QString>& staging, const platform::FWError& error)
{
    if (!staging) {
        setTip(QStringLiteral("文件解压失败"));
        QM_LOG() << QStringLiteral("===error:%1").arg(error.description());
        installFailed(item, cell, busy, QStringLiteral("文件解压失败"));
        return;
    }

    setTip(QStringLiteral("正在移动插件到游戏目录..."));
    const std::optional<QString> addons = AppDelegate::addonsPath();
    const std::optional<QString> target =
        addons && item->Folder ? platform::path::joinContained(*addons, *item->Folder) : std::nullopt;
    const std::optional<QString> source =
        item->Folder ? platform::path::joinContained(*staging, *item->Folder) : std::nullopt;
    // The move may copy a whole folder tree (the cache and the game on
    // different file systems): off the window's thread as well.
    QPointer<MoguViewController> self(this);
    QPointer<PluginCell> row(cell);
    Flintwell::performBlockInBackground([self, item, row, busy, staging = *staging, source, target] {
        bool moved = false;
        if (target && source && FWFileManager::existsItemAtPath(*source)) {
            // What a killed install left beside the add-on goes first.
            engine::removeStaleTemporaryFiles(platform::path::deletingLastPathComponent(*target));
            // The installed copy stays until the new one is in its place.
            platform::FWError error;
            moved = tabs::replaceItemAtPath(*target, *source, &error);
            if (!moved)
                QM_LOG() << QStringLiteral("Mogu add-on not moved into AddOns: %1").arg(error.description());
        }
        // What else the archive held goes with its unpacking folder.
        FWFileManager::removeItemAtPath(staging);
        Flintwell::performBlockOnMainThread([self, item, row, busy, moved] {
            if (self)
                self->moveEnded(item, row, busy, moved);
        });
    });
}

void MoguViewController::moveEnded(const std::shared_ptr<MoGuPluginList_PItem>& item, PluginCell* cell,
                                   const QPointer<platform::ProgressOverlay>& busy, bool moved)
{
    if (!moved) {
        showCompleteTip(QStringLiteral("文件解压失败！"));
        installFailed(item, cell, busy, QStringLiteral("文件解压失败"));
        return;
    }
    showCompleteTip(QStringLiteral("安装成功!"));
    item->installed = true;
    // A reload meanwhile (the tab shown again) showed the entry as it was.
    if (PluginCell* row = rowOf(cell, item))
        row->button()->setChecked(true);
    showOutcome(busy, QStringLiteral("success"), QStringLiteral("安装成功"));
}

void MoguViewController::installFailed(const std::shared_ptr<MoGuPluginList_PItem>& item, PluginCell* cell,
                                       const QPointer<platform::ProgressOverlay>& busy, const QString& tipText)
{
    if (PluginCell* row = rowOf(cell, item))
        row->button()->setChecked(false);
    showOutcome(busy, QStringLiteral("failed"), tipText);
}

void MoguViewController::showOutcome(const QPointer<platform::ProgressOverlay>& busy, const QString& imageName,
                                     const QString& text)
{
    platform::ProgressOverlay* tipOverlay = Flintwell::showTipOverlay(view(), imageName, text);
    // The tip takes over the topmost overlay. When that is another
    // operation's (installs and removals run side by side), this one's busy
    // overlay would stay up for good and hold the tab's clicks: it goes now,
    // unless an earlier tip took it over already and hides it by itself.
    if (busy && busy != tipOverlay && busy->mode() == platform::ProgressOverlay::Mode::Busy && !busy->isFinished()) {
        busy->setRemoveFromSuperViewOnHide(true);
        busy->hideAnimated(true);
    }
}

void MoguViewController::onRemoveItem(const std::shared_ptr<platform::JSONModel>& item, QWidget* sender)
{
    platform::logMethodTrace("-[MoguViewController onRemoveItem:sender:]");
    const auto entry = std::dynamic_pointer_cast<MoGuPluginList_PItem>(item);
    if (!entry)
        return;
    const QPointer<platform::ProgressOverlay> busy = Flintwell::showProgressOverlay(view());

    const std::optional<QString> addons = AppDelegate::addonsPath();
    const std::optional<QString> trash = AppDelegate::addOnsTrashPath();
    const std::optional<QString> source =
        addons && entry->Folder ? platform::path::joinContained(*addons, *entry->Folder) : std::nullopt;
    const std::optional<QString> target =
        trash && entry->Folder ? platform::path::joinContained(*trash, *entry->Folder) : std::nullopt;
    // An older copy in the trash gives way only once the new one is there.
    // A folder that is not there (any more) counts as removed.
    const bool moved = !(source && target && FWFileManager::existsItemAtPath(*source))
                       || tabs::moveItemToTrash(*addons, *trash, *entry->Folder);
    QM_LOG() << QStringLiteral("=======\n%1\n%2").arg(mogu::orNull(source), mogu::orNull(target));
    if (!moved) {
        // Still in AddOns: still installed, and the row says so again.
        QM_LOG() << QStringLiteral("Mogu add-on not moved to the trash: %1").arg(*source);
        if (PluginCell* row = rowOf(qobject_cast<PluginCell*>(sender), entry))
            row->button()->setChecked(true);
        showOutcome(busy, QStringLiteral("failed"), QStringLiteral("操作失败"));
        return;
    }
    entry->installed = false;
    showOutcome(busy, QStringLiteral("success"), QStringLiteral("操作成功"));
}

void MoguViewController::setJobGateForTesting(std::function<void()> gate)
{
    g_jobGate = std::move(gate);
}

void MoguViewController::showCompleteTip(const QString& text)
{
    setTip(text);
    if (progress())
        progress()->setDoubleValue(0);
}

void MoguViewController::setProgressValue(double value, const QString& text)
{
    if (progress())
        progress()->setDoubleValue(value);
    setTip(text);
}

int MoguViewController::numberOfRowsInTableView(PluginTableView*)
{
    return m_plugins ? int(m_plugins->size()) : 0;
}

TableCellView::Object MoguViewController::objectValueForRow(PluginTableView*, int row)
{
    if (!m_plugins || row < 0 || row >= m_plugins->size())
        return nullptr;
    return m_plugins->at(row);
}

double MoguViewController::heightOfRow(PluginTableView*, int)
{
    return kRowHeight;
}

platform::DoubleProgressBar* MoguViewController::progress() const
{
    return m_ui ? m_ui->progress : nullptr;
}

PluginTableView* MoguViewController::pluginTable() const
{
    return m_ui ? m_ui->pluginTable : nullptr;
}

QLineEdit* MoguViewController::searchField() const
{
    return m_ui ? m_ui->searchField : nullptr;
}

void MoguViewController::setTip(const QString& tip)
{
    // One line, laid out whole: a list's address may be of any length.
    m_tip = platform::elidedText(tip);
    if (m_ui)
        m_ui->tipField->setText(m_tip);
    emit tipChanged(m_tip);
}
