#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "local/LocalOperations.h"
#include "local/LocalPluginListModel.h"
#include "shell/ui/BaseViewController.h"

class QAbstractButton;
class QCheckBox;
class QListView;
class QPushButton;

namespace platform {
class ProgressOverlay;
}

namespace Ui {
class LocalViewController;
}

// The Local tab (index 4): one row per entry of the AddOns folder, files and
// folders alike (names beginning with "." left out), each with a tick box and
// an uninstall button; back up the ticked entries into a new dated folder
// below the backup folder, delete them, tick or untick all, delete every
// backup. It observes no notification: the folder is listed when the view
// loads and each time the tab is shown.
//
// Every action works on the folders the shown rows were listed from, so a
// game folder changed meanwhile never has entries of the same names removed.
// Copies and removals that fail are reported as failures, never as done.
//
// The backup, delete and delete-backups jobs each run on a thread of their
// own with a copy of the rows taken at their start; they reach this
// controller and their overlay through weak pointers and skip what needs
// either once it is gone. Everything else runs on the main thread.
class LocalViewController : public BaseViewController {
    Q_OBJECT
public:
    // Texts of the tab.
    static const QString kSelectAllTitle;     // "全选（%1个插件)"
    static const QString kNoPluginsText;      // "未发现插件"
    static const QString kNoneCheckedText;    // "未选择插件"
    static const QString kNoBackupsText;      // "没有备份"
    static const QString kBackupDoneText;     // "备份完成"
    static const QString kDeleteDoneText;     // "删除完成"
    static const QString kUninstallDoneText;  // "卸载成功"
    static const QString kBackupFailedText;   // "备份失败"
    static const QString kDeleteFailedText;   // "删除失败"
    static const QString kUninstallFailedText;// "卸载失败"
    // Tip images.
    static const QString kSuccessImage;  // "success"
    static const QString kFailedImage;   // "failed"

    explicit LocalViewController(QObject* parent = nullptr);
    ~LocalViewController() override;

    // Lists the folder again each time the tab is shown.
    void onSelected() override;

    // Lists the AddOns folder into new rows, every one ticked.
    void scanLocalPlugins();
    // The select-all box on when every row is ticked (also with no rows),
    // the table redrawn, the box's title with the row count.
    void reload();
    bool hasOneOrMoreChecked() const;

    // The action of the backup, delete, select-all and delete-backups
    // buttons, told apart by the sender; another sender does nothing.
    void onBtnAction(QObject* sender);
    // From a row whose tick changed.
    void onItemCheckChange(int row);
    // From a row's uninstall button.
    void onUninstallItem(int row);

    const QList<LocalPlugin>& localPlugins() const;
    LocalPluginListModel* pluginRows() const { return m_rows; }
    // The layout's parts (null before the view loads).
    QCheckBox* btnSelectAll() const;
    QListView* pluginTable() const;
    QPushButton* btnBackup() const;
    QPushButton* btnDelete() const;
    QPushButton* btnDeleteBackups() const;

    // The folders the shown rows come from (nothing without a game folder).
    const std::optional<QString>& listedAddonsPath() const { return m_listedAddons; }
    const std::optional<QString>& listedBackupPath() const { return m_listedBackup; }
    // A backup, delete or delete-backups job has started and not reported.
    bool isJobRunning() const { return m_jobRunning; }

    // The clock a backup names its folder by (the current local time when
    // empty); tests fix it.
    static void setClockForTesting(std::function<QDateTime()> clock);
    // Run on a job's own thread before it starts working; tests hold a job
    // there. Empty: nothing.
    static void setJobGateForTesting(std::function<void()> gate);

signals:
    // Every tip the tab shows (the image's name and the text).
    void tipShown(const QString& imageName, const QString& text);
    // Every progress value a job hands to its overlay.
    void jobProgress(float value);

protected:
    void loadView() override;

private:
    using JobReport = std::function<void(LocalViewController&)>;
    // What a job hands back: the overlay's detail line (skipped when the
    // overlay is gone) and the report (skipped when the controller is).
    struct JobEnd {
        std::optional<QString> detail;
        JobReport report;
    };

    void showTip(const QString& imageName, const QString& text);
    void showFailure(const QString& tip, const QString& title, const QString& message);
    QList<local::RowSnapshot> snapshotRows() const;
    // Shows the determinate overlay and runs `work` on a new thread; `work`
    // gets the progress callback and gives back what to do on the main thread.
    void startJob(std::function<JobEnd(const local::Progress& progress)> work);

    void backup();
    void deleteChecked(const QList<local::RowSnapshot>& rows, const std::optional<QString>& addons);
    void deleteBackups(const QStringList& names, const std::optional<QString>& backups);
    // By value: the row (and its name) goes while the uninstall runs.
    void uninstall(QString name, std::optional<QString> addons);
    void backupFinished(const local::BackupResult& result);
    // Removes the ticked rows' entries of `folder` on a job, then lists the
    // AddOns folder again when asked and reports; what is left is named
    // after `failedHead`.
    void removeInBackground(const QList<local::RowSnapshot>& rows, const std::optional<QString>& folder, bool relist,
                            const QString& failedHead);
    void removalFinished(const QStringList& failed, bool relist, const QString& failedHead);

    std::unique_ptr<Ui::LocalViewController> m_ui;
    LocalPluginListModel* m_rows = nullptr;
    std::optional<QString> m_listedAddons;
    std::optional<QString> m_listedBackup;
    bool m_jobRunning = false;
};
