#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QElapsedTimer>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/MainThread.h"
#include "platform/ui/DoubleProgressBar.h"
#include "shell/core/AppDelegate.h"
#include "shell/ui/BaseViewController.h"
#include "sources/common/FileListComparison.h"
#include "sources/common/PluginItemListModel.h"
#include "sources/common/SelectAllBox.h"

class FileAttributes;
class FileInfoCollecter;
class FileUpdater;
class QTimer;

namespace tabs {

// The tab of a file-list source (WowBox, BigFoot, EUI): the update toggle,
// the scan of the AddOns folder and its comparison with the source's list,
// the update run, the status line and progress bar, and (where the tab has
// one) the select-all box and the reaction to ignore-list changes. A source
// derives from it, fetches its own documents, and fills in the hooks below:
// its class name for the traces, its cache folder, file address, suffix, the
// walk over its list and, where they differ, the status texts.
//
// The toggle, the select-all box and the rows react to clicks only: code
// that changes their state never starts or cancels anything. A running run
// is cancelled by the user's toggle alone: an ignore-list change, a
// select-all action or a game-folder change (from any tab) lets it finish,
// and what it changes applies to the next comparison, after the run.
//
// Everything runs on the main thread; the scan and the run report there and
// every report checks that this controller, and the scan or run it belongs
// to, are still current. A comparison that does not fit one slice of a few
// milliseconds goes on in slices between other events; until its last one
// the toggle stays disabled, and a new scan, a game-folder change or the tab
// going away abandon it (its partly filled run with it). An ignore-list
// change or a select-all action starts it again over the same scan.
//
// A press made while the scan or comparison is under way (or the press that
// started the scan) waits for the comparison's end and keeps the program
// (platform::beginWork) until its run starts or nothing is found. A press
// off, a failed scan, a game-folder change or the source letting go of its
// list forgets it: it was for that folder and that list. Without the
// source's list nothing is scanned or compared.
class FileListTabController : public BaseViewController {
    Q_OBJECT
public:
    // Texts of the pattern.
    static const QString kSelectAllTitle;      // "全部更新（未选中的将不会更新）"
    static const QString kSelectAllGreenPart;  // "未选中的将不会更新"
    static const QString kUpdateButtonTitle;   // "更新"
    static const QString kScanningFormat;      // "正在扫描本地插件:%1"
    static const QString kScanEndedText;       // "扫描本地插件完成！"
    static const QString kScanFailedHint;      // "请确认AddOns文件夹是否被意外删除！"
    static const QString kFilesFoundFormat;    // "检测到 %1 个文件需要更新！"
    static const QString kNothingFoundText;    // "未检测到需要更新的文件！"
    static const QString kIgnoredFormat;       // "(%1个插件被忽略更新)"
    static const QString kStepFormat;          // "正在%1文件 %2"
    static const QString kStepDownload;        // "下载"
    static const QString kStepUnpack;          // "解压"
    static const QString kUpdateFailedText;    // "更新失败！"
    static const QString kAlertTitle;          // "提示"
    static const QString kUpdateDoneText;      // "更新完成！"
    static const QString kUpdateDoneTip;       // "更新完成"

    FileListTabController(const QString& nibName, QObject* parent);
    ~FileListTabController() override;

    // The update toggle's action (the state has flipped already): on starts
    // doUpdate, off cancels the running run, or else forgets a press that
    // waits. Any other sender: nothing.
    void onBtnAction(QObject* sender);
    // Scans the AddOns folder and compares it with the source's list into a
    // new prepared run; with `updateWhenFound` (a press), starts it when it
    // has files. While a run is running the scan waits for its end; without
    // the source's list, nothing.
    void chekFileDiffence(bool updateWhenFound);
    // Starts the prepared run when it has files, else scans and compares
    // with the flag on. Nothing while a run is running; during a scan or a
    // comparison in slices, the comparison's end does this. A cancelled run
    // is never started.
    void doUpdate();
    // Status text, bar 0, toggle off (its enabled state left alone).
    void showCompleteTip(const QString& text);
    void setProgressValue(double value, const QString& text);

    // "com.kre.notification.ignore_changged": the select-all box goes on
    // exactly when none of the source's add-on names is ignored; a prepared
    // run is dropped (a running one goes on).
    void onIgnoreChanged();
    // The select-all box's action: anything but off takes every add-on name
    // off the ignore list, off puts them all on; then the rows are redrawn
    // and a prepared run dropped (a running one goes on).
    void onSelectAllAction(QObject* sender);
    // "com.kre.notification.wowpath_changed": nothing of the old folder may
    // reach the new one, and the status must not show the old folder's
    // counts. A prepared run and a waiting press are dropped and, once the
    // source has its list, the new folder is scanned and compared (a running
    // scan restarts; a running run finishes first, into the folder it
    // started with); then onSelected.
    void onWowPathChanged();

    // The scan's status text and progress are shown at most once per this
    // interval (a frame, 16 ms), the latest one always: a scan reports every
    // entry, far more often than a window can draw. Tests lengthen it.
    static std::chrono::milliseconds scanStatusInterval();
    static void setScanStatusInterval(std::chrono::milliseconds interval);

    // A comparison runs in slices of up to kComparisonSlice: the first at
    // once, in the turn that ends the scan (a list of some ten thousand
    // files ends there), the rest between other events. Tests bound a slice
    // by its steps (add-ons and files) too; none: by time alone.
    static constexpr std::chrono::milliseconds kComparisonSlice{8};
    static void setComparisonSliceSteps(std::optional<qsizetype> steps);

    // What the tab shows and holds.
    const QString& tip() const { return m_tip; }
    FileUpdater* updater() const { return m_updater.get(); }
    bool isRunStarted() const { return m_updater && m_runStarted; }
    bool isScanning() const { return m_scanning; }
    // A comparison is under way in slices.
    bool isComparing() const { return bool(m_comparison); }
    QAbstractButton* btnUpdate() const { return m_btnUpdate; }
    platform::DoubleProgressBar* progress() const { return m_progress; }
    SelectAllBox* selectAll() const { return m_selectAll; }
    QLabel* tipField() const { return m_tipField; }
    PluginItemListModel* pluginRows() const { return m_pluginRows; }

signals:
    // The status line changed (setProgressValue, showCompleteTip).
    void tipChanged(const QString& tip);

protected:
    // The parts of the tab's layout. The select-all box and the rows may be
    // missing (a tab without them).
    struct Outlets {
        QAbstractButton* btnUpdate = nullptr;
        platform::DoubleProgressBar* progress = nullptr;
        QLabel* tipField = nullptr;
        SelectAllBox* selectAll = nullptr;
        PluginItemListModel* pluginRows = nullptr;

        // The parts of a layout that names them as the pattern does
        // (btnUpdate, progress, tipField, selectAll), and the add-on rows.
        template <class Form>
        static Outlets of(const Form& form, PluginItemListModel* rows)
        {
            return Outlets{form.btnUpdate, form.progress, form.tipField, form.selectAll, rows};
        }
    };
    // Called by the source's loadView once its layout is set up: keeps the
    // parts, connects the user actions, then awakeFromNib.
    void setOutlets(const Outlets& outlets);
    // The toggle's look and title, the select-all box's title.
    virtual void awakeFromNib();
    // Observes the game-folder notification, and the ignore-list one when
    // `ignoreList` is true. Removed when the controller goes.
    void observeNotifications(bool ignoreList);

    // ---- What each source fills in.
    // "WowBoxViewController", "BigfootViewController"... for the traces.
    virtual QString traceClassName() const = 0;
    // The source's cache folder (downloads are saved below it).
    virtual QString workPath() const = 0;
    // The files' base address and the suffix of the delivered files.
    virtual QUrl fileBaseUrl() const = 0;
    virtual QString compressSuffix() const = 0;
    // Walks the source's list in document order, telling the comparison each
    // add-on and its files; called once a slice, it returns when the slice
    // is full and goes on from comparison.position() at the next call (the
    // walk of FileListComparison's header).
    virtual void walkSourceList(FileListComparison& comparison) = 0;
    // The names the select-all box covers; nothing without a list.
    virtual std::optional<QStringList> allPluginDirs() const { return std::nullopt; }
    // The status after a comparison: the found count text, then the ignored
    // count when there is one.
    virtual QString comparisonStatus(const FileListComparison& comparison) const;
    // After the comparison and the toggle enabled: with the flag on and
    // files found, doUpdate.
    virtual void comparisonFinished(bool updateWhenFound, const FileListComparison& comparison);
    // Before every scan, once the toggle is disabled and the AddOns folder
    // made; nothing here.
    virtual void willScan() {}
    // At the start of every doUpdate that is not refused (a run running),
    // once the toggle is on and before the prepared run starts or the rescan
    // begins; nothing here.
    virtual void willUpdate() {}
    // Whether the source has the list a scan is compared with: only then is
    // a folder scanned (a new game folder at once).
    virtual bool hasSourceList() const = 0;
    // After a run's completion has been shown and the run let go of (the
    // toggle off), before a scan asked for during the run starts; nothing
    // here.
    virtual void runEnded() {}

    // Lets go of a prepared run that has not started (a comparison under
    // way with it). A running run is left alone: only the user's toggle
    // cancels it. The toggle is left as it is.
    void dropPreparedRun();
    // Lets go of the scan and the comparison under way (their reports are
    // dropped), the partly filled run and a waiting press: for a source that
    // lets go of the list they were for. The status and toggle are the
    // caller's.
    void abandonScan();

private:
    void compare(FileInfoCollecter& collector);
    // A new prepared run and its comparison with `scan`, first slice at once.
    void beginComparison(FileAttributesMap scan);
    void compareSlice();
    // The ignore list changed: a prepared run is dropped, a comparison under
    // way starts again with the new list.
    void ignoreListChanged();
    void startRun();
    // A press waits for the comparison's end, holding work meanwhile.
    void rememberPress();
    void forgetPress();
    void runCompleted(FileUpdater& run, const std::optional<platform::FWError>& error);
    // Takes the run from the tab and destroys it once the current report
    // has returned (a run may be in the middle of calling us).
    void retireRun();
    // One scanned entry: shown now when the interval has passed since the
    // last one, else kept and shown when it has (or at the scan's end).
    void scanEntryReported(const std::shared_ptr<FileAttributes>& entry, float value);
    void showPendingScanEntry();

    QPointer<QAbstractButton> m_btnUpdate;
    QPointer<platform::DoubleProgressBar> m_progress;
    QPointer<QLabel> m_tipField;
    QPointer<SelectAllBox> m_selectAll;
    QPointer<PluginItemListModel> m_pluginRows;

    QString m_tip;
    std::unique_ptr<FileUpdater> m_updater;
    // The comparison under way (it fills m_updater, and goes before it);
    // every comparison gets a number, and a slice of an older one is dropped.
    std::unique_ptr<FileListComparison> m_comparison;
    quint64 m_comparisonGeneration = 0;
    bool m_runStarted = false;
    // Every scan gets a number; reports of an older one are dropped.
    quint64 m_scanGeneration = 0;
    bool m_scanning = false;
    // A press waits for the scan and comparison under way: set by the scan's
    // request and by a press meanwhile. Its work keeps the program until
    // the run starts (the run then keeps it) or nothing is found.
    bool m_pressPending = false;
    platform::WorkToken m_pressWork;
    // A scan asked for while a run was running (its flag): started when the
    // run has ended.
    std::optional<bool> m_scanAfterRun;

    // The scan status shown last, and the entry waiting to be shown.
    QElapsedTimer m_scanStatusShown;
    std::shared_ptr<FileAttributes> m_pendingScanEntry;
    float m_pendingScanValue = 0;
    QTimer* m_scanStatusTimer = nullptr;
};

} // namespace tabs
