/*
 * Runs the Local tab: lists the AddOns folder into rows, keeps the select-all box in step with
 * their ticks, and backs up or removes entries. scanLocalPlugins() remembers the two folders and
 * fills the model, and the button actions then work on those remembered folders. Backup and both
 * deletions go through startJob(), which works on a background thread with copied data and posts
 * progress and the final report back to the main thread. A single uninstall runs directly on the
 * main thread instead. m_jobRunning keeps a second job or an uninstall from starting before the
 * current job has ended.
 */
#include "local/LocalViewController.h"

#include <QCheckBox>
#include <QListView>
#include <QPointer>
#include <QPushButton>

#include "local/LocalPluginCell.h"
#include "platform/ShownText.h"
#include "platform/ui/Presenter.h"
#include "platform/ui/ProgressOverlay.h"
#include "shell/core/AppDelegate.h"
#include "ui_LocalViewController.h"
#include "utility/FlintwellObject.h"
#include "utility/ui/FlintwellButton.h"
#include "utility/ui/FlintwellOverlay.h"

// reload() puts the row count in place of %1, so 12 rows give "全选（12个插件)".
const QString LocalViewController::kSelectAllTitle = QStringLiteral("全选（%1个插件)");
const QString LocalViewController::kNoPluginsText = QStringLiteral("未发现插件");
const QString LocalViewController::kNoneCheckedText = QStringLiteral("未选择插件");
const QString LocalViewController::kNoBackupsText = QStringLiteral("没有备份");
const QString LocalViewController::kBackupDoneText = QStringLiteral("备份完成");
const QString LocalViewController::kDeleteDoneText = QStringLiteral("删除完成");
const QString LocalViewController::kUninstallDoneText = QStringLiteral("卸载成功");
const QString LocalViewController::kBackupFailedText = QStringLiteral("备份失败");
const QString LocalViewController::kDeleteFailedText = QStringLiteral("删除失败");
const QString LocalViewController::kUninstallFailedText = QStringLiteral("卸载失败");
const QString LocalViewController::kSuccessImage = QStringLiteral("success");
const QString LocalViewController::kFailedImage = QStringLiteral("failed");

namespace {

// Main thread only: read when a job starts, and copied into it.
std::function<QDateTime()> g_clock;
std::function<void()> g_jobGate;

const QString kOk = QStringLiteral("确定");

// Thousands of names would make an alert taller than the screen.
QString joinedNames(const QStringList& names)
{
    return platform::listedNames(names);
}

} // namespace

LocalViewController::LocalViewController(QObject* parent)
    : BaseViewController(QStringLiteral("LocalViewController"), parent)
{
}

// Defined here because the unique_ptr to the generated Ui class can be destroyed only where that
// class is complete, and the header merely declares it.
LocalViewController::~LocalViewController() = default;

void LocalViewController::setClockForTesting(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

void LocalViewController::setJobGateForTesting(std::function<void()> gate)
{
    g_jobGate = std::move(gate);
}

void LocalViewController::loadView()
{
    if (isViewLoaded())
        return;
    BaseViewController::loadView();
    m_ui = std::make_unique<Ui::LocalViewController>();
    m_ui->setupUi(view());
    m_rows = new LocalPluginListModel(this);
    LocalPluginCell::setUpTable(m_ui->pluginTable, m_rows);

    Flintwell::setFlintwellDefaultStyle(m_ui->btnDelete);
    Flintwell::setFlintwellDefaultStyle(m_ui->btnBackup);
    Flintwell::setFlintwellDefaultStyle(m_ui->btnDeleteBackups);
    Flintwell::setTextColor(m_ui->btnSelectAll, Qt::white);
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(m_ui->btnBackup),
                                    static_cast<QAbstractButton*>(m_ui->btnDelete),
                                    static_cast<QAbstractButton*>(m_ui->btnSelectAll),
                                    static_cast<QAbstractButton*>(m_ui->btnDeleteBackups)}) {
        // Connected to clicked, not toggled: reload() sets the select-all box from code, which
        // emits toggled but not clicked, so it does not come back into onBtnAction().
        connect(button, &QAbstractButton::clicked, this, [this, button] { onBtnAction(button); });
    }

    // Comes last because it fills m_rows and its reload() does nothing until m_ui exists.
    scanLocalPlugins();
}

void LocalViewController::onSelected()
{
    BaseViewController::onSelected();
    scanLocalPlugins();
}

QCheckBox* LocalViewController::btnSelectAll() const
{
    return m_ui ? m_ui->btnSelectAll : nullptr;
}

QListView* LocalViewController::pluginTable() const
{
    return m_ui ? m_ui->pluginTable : nullptr;
}

QPushButton* LocalViewController::btnBackup() const
{
    return m_ui ? m_ui->btnBackup : nullptr;
}

QPushButton* LocalViewController::btnDelete() const
{
    return m_ui ? m_ui->btnDelete : nullptr;
}

QPushButton* LocalViewController::btnDeleteBackups() const
{
    return m_ui ? m_ui->btnDeleteBackups : nullptr;
}

const QList<LocalPlugin>& LocalViewController::localPlugins() const
{
    // Lets callers loop over the rows before the view has loaded; static, so the returned
    // reference stays valid.
    static const QList<LocalPlugin> none;
    return m_rows ? m_rows->plugins() : none;
}

void LocalViewController::scanLocalPlugins()
{
    view();
    // The actions work on these folders until the next listing, whatever
    // the game folder has become meanwhile.
    m_listedAddons = AppDelegate::addonsPath();
    m_listedBackup = AppDelegate::addOnsBackupPath();
    QList<LocalPlugin> plugins;
    for (const QString& name : local::listEntryNames(m_listedAddons))
        plugins.append(LocalPlugin{name, true, this});
    // New rows start ticked, so a new listing discards whatever the user had unticked.
    m_rows->setPlugins(std::move(plugins));
    if (m_rows->plugins().isEmpty())
        showTip(kFailedImage, kNoPluginsText);
    reload();
}

void LocalViewController::reload()
{
    if (!m_ui)
        return;
    // Starts from true, so an empty table leaves the box on. With three rows and the second
    // unticked, the loop stops there and the box goes off.
    bool all = true;
    for (const LocalPlugin& plugin : m_rows->plugins()) {
        if (!plugin.checked) {
            all = false;
            break;
        }
    }
    m_ui->btnSelectAll->setChecked(all);
    m_rows->refreshAll();
    m_ui->btnSelectAll->setText(kSelectAllTitle.arg(m_rows->plugins().size()));
    Flintwell::setTextColor(m_ui->btnSelectAll, Qt::white);
}

bool LocalViewController::hasOneOrMoreChecked() const
{
    for (const LocalPlugin& plugin : localPlugins())
        if (plugin.checked)
            return true;
    return false;
}

void LocalViewController::onBtnAction(QObject* sender)
{
    if (!m_ui || !sender)
        return;
    if (sender == m_ui->btnSelectAll) {
        // By the time clicked arrives the box has already changed, so its state is the one wanted
        // for the rows. With no rows, reload() turns the box on again even after a click that
        // cleared it. This branch stands before the job check: ticks may change during a job,
        // which has its own copy of them.
        m_rows->setAllChecked(m_ui->btnSelectAll->isChecked());
        reload();
        return;
    }
    const bool action = sender == m_ui->btnBackup || sender == m_ui->btnDelete || sender == m_ui->btnDeleteBackups;
    // One job at a time: the overlay stops clicks, this stops the keyboard.
    if (!action || m_jobRunning)
        return;

    // Handled ahead of the tick check, since deleting backups does not depend on which rows are
    // ticked.
    if (sender == m_ui->btnDeleteBackups) {
        // The names and the folder they were listed from are handed on together, so the job
        // removes them from that same folder.
        const std::optional<QString> backups = m_listedBackup;
        const QStringList names = local::listAllEntryNames(backups);
        if (names.isEmpty()) {
            showTip(kFailedImage, kNoBackupsText);
            return;
        }
        deleteBackups(names, backups);
        return;
    }

    if (!hasOneOrMoreChecked()) {
        showTip(kFailedImage, kNoneCheckedText);
        return;
    }
    if (sender == m_ui->btnBackup) {
        backup();
        return;
    }
    deleteChecked(snapshotRows(), m_listedAddons);
}

void LocalViewController::onItemCheckChange(int row)
{
    const LocalPlugin* plugin = m_rows ? m_rows->pluginAt(row) : nullptr;
    if (!plugin)
        return;
    // A newly ticked row may complete the set, so all rows are checked again. One unticked row is
    // enough to know the box must go off, and the row count in its title has not changed.
    if (plugin->checked)
        reload();
    else if (m_ui)
        m_ui->btnSelectAll->setChecked(false);
}

void LocalViewController::onUninstallItem(int row)
{
    const LocalPlugin* plugin = m_rows ? m_rows->pluginAt(row) : nullptr;
    if (!plugin || m_jobRunning)
        return;
    // The name is copied into the call because `plugin` points into the model, and a successful
    // uninstall removes that row.
    uninstall(plugin->name, m_listedAddons);
}

// ------------------------------------------------------------------ reports

void LocalViewController::showTip(const QString& imageName, const QString& text)
{
    Flintwell::showTipOverlay(view(), imageName, text);
    emit tipShown(imageName, text);
}

void LocalViewController::showFailure(const QString& tip, const QString& title, const QString& message)
{
    showTip(kFailedImage, tip);
    QWidget* window = view()->window();
    // The alert gets a parent only when the window is visible; otherwise it is opened without one.
    platform::beginAlert(window && window->isVisible() ? window : nullptr, title, message, {kOk});
}

QList<local::RowSnapshot> LocalViewController::snapshotRows() const
{
    QList<local::RowSnapshot> rows;
    rows.reserve(localPlugins().size());
    // Unticked rows are copied too, each with its tick, so the job's list has the same length and
    // order as the table.
    for (const LocalPlugin& plugin : localPlugins())
        rows.append(local::RowSnapshot{plugin.name, plugin.checked});
    return rows;
}

// --------------------------------------------------------------------- jobs

void LocalViewController::startJob(std::function<JobEnd(const local::Progress& progress)> work)
{
    // Call on the main thread: it touches the overlay, reads g_jobGate and sets m_jobRunning, none
    // of which is locked. The work runs in between on the background thread, and both callbacks
    // return to the main thread before they use the weak pointers.
    platform::ProgressOverlay* hud = Flintwell::showProgressOverlay(view());
    if (hud)
        hud->setMode(platform::ProgressOverlay::Mode::Determinate);
    const QPointer<LocalViewController> self(this);
    const QPointer<platform::ProgressOverlay> weakHud(hud);
    const std::function<void()> gate = g_jobGate;
    m_jobRunning = true;
    Flintwell::performBlockInBackground([self, weakHud, gate, work = std::move(work)] {
        if (gate)
            gate();
        // Called by the work on its own thread, so it only posts the value. The overlay and the
        // controller are tested separately: the signal still goes out when just the overlay is
        // gone.
        const local::Progress progress = [self, weakHud](float value) {
            Flintwell::performBlockOnMainThread([self, weakHud, value] {
                if (weakHud)
                    weakHud->setProgress(value);
                if (self)
                    emit self->jobProgress(value);
            });
        };
        JobEnd end = work(progress);
        Flintwell::performBlockOnMainThread([self, weakHud, end = std::move(end)] {
            // The detail line is set before the controller is tested, so an overlay that outlives
            // the tab still gets it.
            if (weakHud && end.detail)
                weakHud->setDetailsLabelText(*end.detail);
            if (!self)
                return;
            // Cleared before the report runs, so listeners to the report's tip already see
            // isJobRunning() as false and can start the next job.
            self->m_jobRunning = false;
            if (end.report)
                end.report(*self);
        });
    });
}

void LocalViewController::backup()
{
    // Everything the job needs is copied here, on the main thread; the lambda captures no `this`,
    // so a closed tab cannot leave it with a dangling pointer.
    const QList<local::RowSnapshot> rows = snapshotRows();
    const std::optional<QString> addons = m_listedAddons;
    const std::optional<QString> backups = m_listedBackup;
    const std::function<QDateTime()> clock = g_clock;
    startJob([rows, addons, backups, clock](const local::Progress& progress) {
        // The clock is called on the job's thread, once the gate has let it pass, so the folder is
        // dated by when the work begins, not by the click.
        const QDateTime at = clock ? clock() : QDateTime::currentDateTime();
        const local::BackupResult result = local::backupEntries(addons, backups, at, rows, progress);
        return JobEnd{result.folderName, [result](LocalViewController& self) { self.backupFinished(result); }};
    });
}

void LocalViewController::backupFinished(const local::BackupResult& result)
{
    if (result.ok()) {
        showTip(kSuccessImage, kBackupDoneText);
        return;
    }
    QString message;
    // The two folder cases come first, as they concern the whole backup and name the path.
    // Otherwise single entries failed: they are listed, and when the result has a folder name a
    // second paragraph says where the rest went.
    if (result.folderExisted) {
        message = QStringLiteral("备份文件夹已存在：\n%1").arg(result.folderPath);
    } else if (!result.folderMade) {
        message = QStringLiteral("无法创建备份文件夹：\n%1").arg(result.folderPath);
    } else {
        message = QStringLiteral("以下插件未能备份：\n%1").arg(joinedNames(result.failed));
        if (result.folderName)
            message += QStringLiteral("\n\n其余插件已备份到 %1").arg(*result.folderName);
    }
    showFailure(kBackupFailedText, kBackupFailedText, message);
}

void LocalViewController::removeInBackground(const QList<local::RowSnapshot>& rows,
                                             const std::optional<QString>& folder, bool relist,
                                             const QString& failedHead)
{
    startJob([rows, folder, relist, failedHead](const local::Progress& progress) {
        const QStringList failed = local::removeEntries(folder, rows, progress);
        return JobEnd{std::nullopt, [failed, relist, failedHead](LocalViewController& self) {
                          self.removalFinished(failed, relist, failedHead);
                      }};
    });
}

void LocalViewController::removalFinished(const QStringList& failed, bool relist, const QString& failedHead)
{
    // The listing runs before the result is shown, so entries that could not be removed are back
    // as ticked rows. If the folder is now empty, its "未发现插件" tip comes first and the removal's
    // own tip follows. The listing also picks up the current game folder.
    if (relist)
        scanLocalPlugins();
    if (failed.isEmpty())
        showTip(kSuccessImage, kDeleteDoneText);
    else
        showFailure(kDeleteFailedText, kDeleteFailedText, failedHead + joinedNames(failed));
}

void LocalViewController::deleteChecked(const QList<local::RowSnapshot>& rows, const std::optional<QString>& addons)
{
    // Passes true for relisting, because the table shows the folder being emptied.
    removeInBackground(rows, addons, true, QStringLiteral("以下插件未能删除：\n"));
}

void LocalViewController::deleteBackups(const QStringList& names, const std::optional<QString>& backups)
{
    QList<local::RowSnapshot> entries;
    entries.reserve(names.size());
    // Each backup is marked ticked so the removal shared with the rows takes it. The table does
    // not show backups, hence no new listing afterwards.
    for (const QString& name : names)
        entries.append(local::RowSnapshot{name, true});
    removeInBackground(entries, backups, false, QStringLiteral("以下备份未能删除：\n"));
}

void LocalViewController::uninstall(QString name, std::optional<QString> addons)
{
    Flintwell::showProgressOverlay(view());
    // Blocks the main thread until the entry is removed or has failed. On failure the row stays in
    // the table with its tick.
    if (!local::removeEntry(addons, name)) {
        showFailure(kUninstallFailedText, kUninstallFailedText, QStringLiteral("以下插件未能卸载：\n%1").arg(name));
        reload();
        return;
    }
    // The rows may come from a newer listing by now (of another folder).
    if (addons == m_listedAddons)
        m_rows->removePlugin(m_rows->rowOfName(name));
    showTip(kSuccessImage, kUninstallDoneText);
    // Updates the count and the box: with three rows of which only the removed one was unticked,
    // the title drops to 2 and the box goes on.
    reload();
}
