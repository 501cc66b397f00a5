/*
 * Takes an update tab from a click on its toggle, through a folder scan and a sliced comparison,
 * to a file run and its result on the status line. doUpdate starts a prepared run that has items;
 * otherwise chekFileDiffence scans, compare hands the result on, and compareSlice lets the
 * source's walk fill a new FileUpdater. Late callbacks are told apart by generation numbers for
 * scans and comparisons and by the updater's address for runs, so replacing any of these must also
 * change its mark. A waiting press travels beside this chain in m_pressPending and is answered
 * when the last slice ends. The comparison refers to the updater it fills, and is therefore let go
 * of first.
 */
#include "sources/common/FileListTabController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QTimer>

#include <utility>

#include "engine/FileAttributes.h"
#include "engine/FileInfoCollecter.h"
#include "engine/FileUpdater.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/PathString.h"
#include "platform/ShownText.h"
#include "platform/ui/DoubleProgressBar.h"
#include "sources/common/PluginItemListModel.h"
#include "sources/common/SelectAllBox.h"
#include "utility/FlintwellObject.h"
#include "utility/ui/FlintwellAlert.h"
#include "utility/ui/FlintwellButton.h"
#include "utility/ui/FlintwellOverlay.h"

namespace tabs {

const QString FileListTabController::kSelectAllTitle = QStringLiteral("全部更新（未选中的将不会更新）");
// These words also stand inside kSelectAllTitle, and both are handed to setTitle together, so a
// change of wording belongs in both.
const QString FileListTabController::kSelectAllGreenPart = QStringLiteral("未选中的将不会更新");
const QString FileListTabController::kUpdateButtonTitle = QStringLiteral("更新");
const QString FileListTabController::kScanningFormat = QStringLiteral("正在扫描本地插件:%1");
const QString FileListTabController::kScanEndedText = QStringLiteral("扫描本地插件完成！");
const QString FileListTabController::kScanFailedHint = QStringLiteral("请确认AddOns文件夹是否被意外删除！");
const QString FileListTabController::kFilesFoundFormat = QStringLiteral("检测到 %1 个文件需要更新！");
const QString FileListTabController::kNothingFoundText = QStringLiteral("未检测到需要更新的文件！");
const QString FileListTabController::kIgnoredFormat = QStringLiteral("(%1个插件被忽略更新)");
const QString FileListTabController::kStepFormat = QStringLiteral("正在%1文件 %2");
const QString FileListTabController::kStepDownload = QStringLiteral("下载");
const QString FileListTabController::kStepUnpack = QStringLiteral("解压");
const QString FileListTabController::kUpdateFailedText = QStringLiteral("更新失败！");
const QString FileListTabController::kAlertTitle = QStringLiteral("提示");
const QString FileListTabController::kUpdateDoneText = QStringLiteral("更新完成！");
const QString FileListTabController::kUpdateDoneTip = QStringLiteral("更新完成");

namespace {

// Shared by all tabs and read again at each reported entry, so a new value also applies to a scan
// under way.
std::chrono::milliseconds g_scanStatusInterval{16};
// With 3 here, sliceFull lets three steps through and answers true at the fourth. Without a value
// the clock decides, and it is read only at every 64th step.
std::optional<qsizetype> g_comparisonSliceSteps;

} // namespace

std::chrono::milliseconds FileListTabController::scanStatusInterval()
{
    return g_scanStatusInterval;
}

void FileListTabController::setScanStatusInterval(std::chrono::milliseconds interval)
{
    g_scanStatusInterval = interval;
}

void FileListTabController::setComparisonSliceSteps(std::optional<qsizetype> steps)
{
    g_comparisonSliceSteps = steps;
}

FileListTabController::FileListTabController(const QString& nibName, QObject* parent)
    : BaseViewController(nibName, parent), m_scanStatusTimer(new QTimer(this))
{
    m_scanStatusTimer->setSingleShot(true);
    connect(m_scanStatusTimer, &QTimer::timeout, this, [this] { showPendingScanEntry(); });
}

FileListTabController::~FileListTabController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // Goes before the updater, to which it holds a plain reference.
    m_comparison.reset();
    if (m_updater) {
        // Gone with the tab: no report may reach it.
        m_updater->setUpdateFileBlock({});
        m_updater->setUpdateCompletedBlock({});
        m_updater.reset();
    }
}

void FileListTabController::setOutlets(const Outlets& outlets)
{
    m_btnUpdate = outlets.btnUpdate;
    m_progress = outlets.progress;
    m_tipField = outlets.tipField;
    m_selectAll = outlets.selectAll;
    m_pluginRows = outlets.pluginRows;
    if (m_btnUpdate) {
        // A checkable button flips before it emits clicked, so onBtnAction reads the new state.
        // The signal is clicked and not toggled because setChecked emits toggled, and this class
        // calls setChecked in many places.
        m_btnUpdate->setCheckable(true);
        connect(m_btnUpdate, &QAbstractButton::clicked, this, [this] { onBtnAction(m_btnUpdate); });
    }
    if (m_selectAll)
        connect(m_selectAll, &SelectAllBox::clicked, this, [this] { onSelectAllAction(m_selectAll); });
    if (m_tipField) {
        // The status holds file names and error texts; with automatic detection, a label could
        // take markup-like characters in them for rich text.
        m_tipField->setTextFormat(Qt::PlainText);
        // A status set before the layout was loaded is kept in m_tip and appears now.
        m_tipField->setText(m_tip);
    }
    awakeFromNib();
}

void FileListTabController::awakeFromNib()
{
    if (m_btnUpdate) {
        m_btnUpdate->setText(kUpdateButtonTitle);
        Flintwell::setFlintwellDefaultStyle(m_btnUpdate);
    }
    if (m_selectAll)
        m_selectAll->setTitle(kSelectAllTitle, kSelectAllGreenPart);
}

void FileListTabController::observeNotifications(bool ignoreList)
{
    auto& center = platform::NotificationCenter::defaultCenter();
    if (ignoreList)
        center.addObserver(this, AppDelegate::kIgnoreChangedNotification,
                           [this](const platform::Notification&) { onIgnoreChanged(); });
    center.addObserver(this, AppDelegate::kWowPathChangedNotification,
                       [this](const platform::Notification&) { onWowPathChanged(); });
}

void FileListTabController::onBtnAction(QObject* sender)
{
    // The null test matters when the button is gone too: both pointers would then be null and
    // compare equal.
    if (!sender || sender != m_btnUpdate)
        return;
    if (m_btnUpdate->isChecked()) {
        doUpdate();
    } else if (isRunStarted()) {
        m_updater->cancel();
    } else {
        // A press waiting for a scan or comparison is taken back; the run
        // prepared, if any, stays as it was compared.
        forgetPress();
    }
}

void FileListTabController::rememberPress()
{
    m_pressPending = true;
    // A second press during the same wait keeps the token already held, so a single forgetPress
    // ends the wait however many presses there were.
    if (!m_pressWork)
        m_pressWork = platform::beginWork();
}

void FileListTabController::forgetPress()
{
    m_pressPending = false;
    m_pressWork.reset();
}

void FileListTabController::abandonScan()
{
    // The collector itself is not stopped here. Its later reports fail the isCurrent test, because
    // they carry the earlier number.
    ++m_scanGeneration;
    m_scanning = false;
    m_pendingScanEntry.reset();
    m_scanStatusTimer->stop();
    // Only an unfinished comparison takes its run with it. A run compared to the end is kept at
    // this point and replaced when the next comparison begins, which is why onWowPathChanged drops
    // it explicitly.
    if (m_comparison)
        dropPreparedRun();
    forgetPress();
}

void FileListTabController::chekFileDiffence(bool updateWhenFound)
{
    if (isRunStarted()) {
        // Its comparison would replace the running run: it follows the run.
        m_scanAfterRun = m_scanAfterRun.value_or(false) || updateWhenFound;
        return;
    }
    // A new scan makes the one under way and its comparison worthless; a
    // press carried on to this one keeps the program meanwhile.
    const platform::WorkToken pressWork = m_pressWork;
    abandonScan();
    if (!hasSourceList()) {
        // Nothing to compare with: no count may say that nothing differs.
        if (m_btnUpdate)
            m_btnUpdate->setChecked(false);
        return;
    }
    if (updateWhenFound)
        rememberPress();
    if (m_btnUpdate) {
        m_btnUpdate->setChecked(updateWhenFound);
        m_btnUpdate->setEnabled(false);
    }
    AppDelegate::checkAndMakeAddOnsDir();
    willScan();
    auto collector = FileInfoCollecter::initWithDirectory(AppDelegate::addonsPath().value_or(QString()));
    const quint64 scan = ++m_scanGeneration;
    m_scanning = true;
    // An invalid clock counts as a full interval in scanEntryReported, so the first entry of the
    // new scan is shown at once.
    m_scanStatusShown.invalidate();
    QPointer<FileListTabController> self(this);
    auto isCurrent = [self, scan] { return self && self->m_scanGeneration == scan; };

    collector->setCollectBlock([self, isCurrent](FileInfoCollecter& c, const std::shared_ptr<FileAttributes>& entry,
                                                 unsigned int index) {
        // The position becomes a percentage for the bar's maximum of 100: index 50 of 200 items
        // gives 25.
        if (isCurrent())
            self->scanEntryReported(entry, float(index) / float(c.itemCount()) * 100.0f);
    });
    collector->setFailedBlock([self, isCurrent](FileInfoCollecter&, const platform::FWError& error) {
        if (!isCurrent())
            return;
        // Must come while m_scanning is still true, as showPendingScanEntry does nothing
        // otherwise, and before the failure text, which has to be the last one shown.
        self->showPendingScanEntry();
        self->m_scanning = false;
        // Pressed again, the toggle scans again.
        self->forgetPress();
        self->showCompleteTip(QStringLiteral("%1,%2").arg(error.domain, kScanFailedHint));
        if (self->m_btnUpdate)
            self->m_btnUpdate->setEnabled(true);
    });
    collector->setCompleteBlock([self, isCurrent](FileInfoCollecter& c) {
        if (!isCurrent())
            return;
        // The last entry may still be waiting for the timer. It is shown before m_scanning is
        // cleared, and compare then replaces it with the end text.
        self->showPendingScanEntry();
        self->m_scanning = false;
        self->compare(c);
    });
    if (m_progress)
        m_progress->setMaxValue(100);
    collector->start();
}

void FileListTabController::scanEntryReported(const std::shared_ptr<FileAttributes>& entry, float value)
{
    m_pendingScanEntry = entry;
    m_pendingScanValue = value;
    const auto interval = g_scanStatusInterval;
    const qint64 since = m_scanStatusShown.isValid() ? m_scanStatusShown.elapsed() : interval.count();
    if (since >= interval.count()) {
        // A timer left running from an earlier entry would show the next one before a full
        // interval had passed.
        m_scanStatusTimer->stop();
        showPendingScanEntry();
    } else if (!m_scanStatusTimer->isActive()) {
        // Waits only for the rest of the interval. With 16 ms, an entry 5 ms after the last shown
        // one starts an 11 ms timer; another at 9 ms replaces the waiting entry but leaves the
        // timer alone, so the later one appears at about 16 ms.
        m_scanStatusTimer->start(std::chrono::milliseconds(interval.count() - since));
    }
}

void FileListTabController::showPendingScanEntry()
{
    if (!m_pendingScanEntry || !m_scanning)
        return;
    // Taken out before setProgressValue emits tipChanged, so that a slot leading back here finds
    // nothing waiting.
    const std::shared_ptr<FileAttributes> entry = std::move(m_pendingScanEntry);
    m_pendingScanEntry.reset();
    m_scanStatusShown.start();
    const QString name = platform::path::lastPathComponent(entry->path().value_or(QString()));
    setProgressValue(m_pendingScanValue, kScanningFormat.arg(name));
}

void FileListTabController::compare(FileInfoCollecter& collector)
{
    const std::optional<FileAttributesMap> scan = collector.collections();
    if (AppDelegate* delegate = AppDelegate::sharedDelegate())
        delegate->setLocalPluginFileAttributes(scan);
    showCompleteTip(kScanEndedText);
    // A scan without a result is compared as an empty folder: each listed file with a checksum and
    // an acceptable path then counts as missing.
    beginComparison(scan.value_or(FileAttributesMap()));
}

void FileListTabController::beginComparison(FileAttributesMap scan)
{
    // No run may be running here: dropPreparedRun would leave it in place, and the assignment
    // below would destroy it at once.
    dropPreparedRun();
    m_updater = std::make_unique<FileUpdater>();
    m_runStarted = false;

    FileListComparison::Rule rule;
    rule.addonsPath = AppDelegate::addonsPath().value_or(QString());
    rule.workPath = workPath();
    rule.fileBaseUrl = fileBaseUrl();
    rule.suffix = compressSuffix();
    // The ignore list is asked afresh for each add-on, not copied. ignoreListChanged therefore
    // restarts a comparison under way, or its counts would mix the old list with the new.
    rule.isIgnored = [](const QString& key) {
        AppDelegate* delegate = AppDelegate::sharedDelegate();
        return delegate && delegate->isPluginIgnore(key);
    };
    m_comparison = std::make_unique<FileListComparison>(std::move(scan), *m_updater, std::move(rule));
    // A slice queued for the replaced comparison would still find m_comparison set. The number
    // stops it; otherwise two chains of slices would drive the same walk.
    ++m_comparisonGeneration;
    compareSlice();
}

void FileListTabController::compareSlice()
{
    m_comparison->beginSlice(kComparisonSlice, g_comparisonSliceSteps);
    walkSourceList(*m_comparison);
    // The walk is the source's own code and can call abandonScan, which leaves no comparison to go
    // on with.
    if (!m_comparison)
        return;
    if (m_comparison->isPaused()) {
        QPointer<FileListTabController> self(this);
        const quint64 generation = m_comparisonGeneration;
        // Each slice queues only its successor, which gives clicks and redraws a turn in between.
        Flintwell::performBlockOnMainThreadLater([self, generation] {
            if (self && self->m_comparison && self->m_comparisonGeneration == generation)
                self->compareSlice();
        });
        return;
    }
    // Done: the run is complete, and may start from here on. A press that
    // waited is answered now, by the run it starts or by nothing to do; the
    // program is kept until then (a run keeps it on its own).
    const std::unique_ptr<FileListComparison> comparison = std::move(m_comparison);
    const bool pressed = std::exchange(m_pressPending, false);
    const platform::WorkToken pressWork = std::exchange(m_pressWork, nullptr);
    // This also turns the toggle off, even for a waiting press; doUpdate turns it on again if a
    // run follows.
    showCompleteTip(comparisonStatus(*comparison));
    if (m_btnUpdate)
        m_btnUpdate->setEnabled(true);
    comparisonFinished(pressed, *comparison);
}

QString FileListTabController::comparisonStatus(const FileListComparison& comparison) const
{
    // Three files found and two add-ons ignored give "检测到 3 个文件需要更新！(2个插件被忽略更新)". The ignored part
    // also follows the text for nothing found.
    QString text = comparison.foundCount() > 0 ? kFilesFoundFormat.arg(comparison.foundCount()) : kNothingFoundText;
    if (comparison.ignoredCount() > 0)
        text += kIgnoredFormat.arg(comparison.ignoredCount());
    return text;
}

void FileListTabController::comparisonFinished(bool updateWhenFound, const FileListComparison& comparison)
{
    // The count test ends the cycle: with nothing to fetch, doUpdate would find an empty run, scan
    // again with the flag on and come back here without end.
    if (updateWhenFound && comparison.foundCount() > 0)
        doUpdate();
}

void FileListTabController::doUpdate()
{
    platform::logMethodTrace(QStringLiteral("-[%1 doUpdate]").arg(traceClassName()).toUtf8().constData());
    if (m_btnUpdate)
        m_btnUpdate->setChecked(true);
    if (isRunStarted())
        return;
    if (m_scanning || m_comparison) {
        // The run is not compared yet: the comparison's end goes on to it.
        rememberPress();
        return;
    }
    if (m_updater && m_updater->isCanceled())
        retireRun();  // it never reports again: compared anew below
    willUpdate();
    // Looked at only after willUpdate, since that hook can drop the prepared run. An empty run is
    // not started either: a press after "nothing found" scans the folder again.
    if (m_updater && m_updater->itemCount() > 0) {
        startRun();
        return;
    }
    chekFileDiffence(true);
}

void FileListTabController::startRun()
{
    QPointer<FileListTabController> self(this);
    FileUpdater* run = m_updater.get();
    run->setUpdateCompletedBlock([self](FileUpdater& updater, const std::optional<platform::FWError>& error,
                                        const std::optional<FileUpdater::FileItemInfoList>&) {
        if (self && self->m_updater.get() == &updater)
            self->runCompleted(updater, error);
    });
    run->setUpdateFileBlock([self](FileUpdater& updater, const FileUpdater::FileItemInfoPtr& item,
                                   FileUpdaterOperation step) {
        if (!self || self->m_updater.get() != &updater || !item)
            return;
        const QString kind = step == FileUpdaterOperationDownload ? kStepDownload : kStepUnpack;
        // Both values go into one arg call, so a "%1" inside a file's path is shown as it is and
        // not filled in.
        self->setProgressValue(updater.progressValue(), kStepFormat.arg(kind, item->relativePath()));
    });
    if (m_progress)
        m_progress->setMaxValue(100);
    // Set before start, so that anything called from within it already sees a running run and
    // dropPreparedRun leaves it alone.
    m_runStarted = true;
    run->start();
    // The run keeps the program from here on.
    forgetPress();
}

void FileListTabController::runCompleted(FileUpdater& run, const std::optional<platform::FWError>& error)
{
    Q_UNUSED(run);
    if (error) {
        showCompleteTip(kUpdateFailedText);
        Flintwell::showAlertViewWithTitle(kAlertTitle, error->domain);
    } else {
        showCompleteTip(kUpdateDoneText);
        Flintwell::showTipOverlay(view(), QStringLiteral("success"), kUpdateDoneTip);
    }
    // Comes before runEnded and the scan put off: as long as the run counts as started,
    // chekFileDiffence would only put that scan off again.
    retireRun();
    if (m_btnUpdate)
        m_btnUpdate->setChecked(false);
    runEnded();
    // An optional holding false still asks for a scan, just one that starts no update. The field
    // is emptied first, so the request is carried out once.
    if (const std::optional<bool> scan = std::exchange(m_scanAfterRun, std::nullopt))
        chekFileDiffence(*scan);
}

void FileListTabController::retireRun()
{
    m_comparison.reset();
    if (!m_updater)
        return;
    // A shared pointer lets a copyable block own the run. The block does nothing itself; the run
    // is destroyed when the last copy of the pointer goes.
    std::shared_ptr<FileUpdater> run(m_updater.release());
    m_runStarted = false;
    run->setUpdateFileBlock({});
    run->setUpdateCompletedBlock({});
    // The run may be inside one of its reports right now (this may be its
    // completion): it is destroyed once that has returned.
    Flintwell::performBlockOnMainThreadLater([run] {});
}

void FileListTabController::dropPreparedRun()
{
    // A comparison under way goes with its partly filled run. The toggle is
    // the caller's: it compares again, scans or says why it cannot.
    m_comparison.reset();
    if (m_updater && !m_runStarted)
        retireRun();
}

void FileListTabController::ignoreListChanged()
{
    if (m_comparison) {
        // Copied before the restart, because beginComparison destroys the comparison that owns
        // this map. A waiting press stays pending and is answered by the new comparison.
        FileAttributesMap scan = m_comparison->scan();
        beginComparison(std::move(scan));
    } else {
        dropPreparedRun();
    }
}

void FileListTabController::onIgnoreChanged()
{
    if (m_selectAll) {
        AppDelegate* delegate = AppDelegate::sharedDelegate();
        m_selectAll->setChecked(!(delegate && delegate->isOneOrMoreIgnore(allPluginDirs())));
    }
    if (m_pluginRows)
        m_pluginRows->refreshCheckStates();
    ignoreListChanged();
}

void FileListTabController::onSelectAllAction(QObject* sender)
{
    Q_UNUSED(sender);
    if (!m_selectAll)
        return;
    if (AppDelegate* delegate = AppDelegate::sharedDelegate()) {
        if (m_selectAll->checkState() != Qt::Unchecked)
            delegate->removeIgnorePlugins(allPluginDirs());
        else
            delegate->addIgnorePlugins(allPluginDirs());
    }
    if (m_pluginRows)
        m_pluginRows->refreshCheckStates();
    // Called directly, so the change also takes effect in a tab that does not observe the
    // ignore-list notification.
    ignoreListChanged();
}

void FileListTabController::onWowPathChanged()
{
    // A press was for the old folder: the new one is updated after a press
    // of its own (also when it is scanned after a running run).
    forgetPress();
    // Cleared here because chekFileDiffence combines its flag with the stored one by "or": a
    // stored true would survive the call with false below.
    if (m_scanAfterRun)
        m_scanAfterRun = false;
    // Needed besides the rescan: without a source list chekFileDiffence returns early, and a run
    // already compared for the old folder would remain ready to start.
    dropPreparedRun();
    // A scan of the old folder would prepare its differences for the new
    // one, and so would its comparison: the new folder is scanned (after a
    // running run; not before the source has its list).
    chekFileDiffence(false);
    onSelected();
}

void FileListTabController::showCompleteTip(const QString& text)
{
    if (m_btnUpdate)
        m_btnUpdate->setChecked(false);
    setProgressValue(0, text);
}

void FileListTabController::setProgressValue(double value, const QString& text)
{
    if (m_progress)
        m_progress->setDoubleValue(value);
    // One line, laid out whole at every step: a path from a document may be
    // of any length.
    m_tip = platform::elidedText(text);
    if (m_tipField)
        m_tipField->setText(m_tip);
    // Emitted at every call, even if the text is unchanged or the tab has no label, and with the
    // shortened text, not the one passed in.
    emit tipChanged(m_tip);
}

} // namespace tabs
