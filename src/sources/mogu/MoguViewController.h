#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "platform/FWError.h"
#include "shell/ui/BaseViewController.h"
#include "sources/common/EuiCellDelegate.h"
#include "sources/mogu/MoGuPluginList.h"
#include "sources/mogu/PluginTableView.h"

class QLabel;
class QLineEdit;
class PluginCell;

namespace platform {
class DoubleProgressBar;
class ProgressOverlay;
}

namespace Ui {
class MoguViewController;
}

// The Mogu tab (index 3): checks the version of the service's add-on list
// once per run, shows the list (downloading it only when its version
// changed), narrows it by keyword, and installs single add-ons from RAR
// archives or moves them into the add-on trash. A failed fetch is shown in
// the status line and tried again the next time the tab is shown; once the
// list is shown, every showing and game-folder change marks the installed
// entries anew.
//
// Everything runs on the main thread but the reading of a list and an
// install's unpack and move: each is a background job whose return checks
// that the tab is still there. Completions hold the tab weakly.
class MoguViewController : public BaseViewController, public EuiCellDelegate, public PluginTableDataSource {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 60.0;
    // How the status line names the service when its address is missing.
    static const QString kServiceName;  // "Mogu服务"

    explicit MoguViewController(QObject* parent = nullptr);
    ~MoguViewController() override;

    // Fetches the version text (and the list) until a list has been shown;
    // from then on marks the installed entries anew. A fetch under way is
    // never started twice. Every game-folder change does the same.
    void onSelected() override;
    void onWowPathChanged();

    // AppDelegate::cachePath joined with "MoguPlugin".
    static QString workPath();
    // The work folder joined with "pluglist.xml".
    static QString pluginListPath();
    // The work folder joined with "Archives": where each entry's archive is
    // saved, at its Url. A folder of its own, so that no Url can name the
    // cached list or another install's unpacking folder.
    static QString archivesPath();
    // The service's base address followed by "/wowver/Info.txt" and
    // "/soft/xml/pluglist.xml".
    static QString infoAddress();
    static QString pluginListAddress();
    // The list's DownLoadUrl followed by the entry's Url percent-escaped.
    static QString archiveAddress(const MoGuPluginList& list, const MoGuPluginList_PItem& item);

    void getInfo();
    void getPluginList();
    void checkInstallStatusAndReload();

    // The search field's action: filtePluginsByKeyword with its text.
    void onSearchAction(QLineEdit* sender);
    void filtePluginsByKeyword(const QString& keyword);

    // Row requests (EuiCellDelegate).
    void onInstallItem(const std::shared_ptr<platform::JSONModel>& item, QWidget* sender) override;
    void onRemoveItem(const std::shared_ptr<platform::JSONModel>& item, QWidget* sender) override;
    // Unpacks the downloaded archive and moves the add-on into AddOns (two
    // background jobs); called from the install's download completion.
    void uncompress(const std::shared_ptr<MoGuPluginList_PItem>& item, PluginCell* cell);

    // Called at the start of every job of the tab (a list read, an unpack),
    // on the thread the job runs on; tests hold a job with it. Empty: none.
    static void setJobGateForTesting(std::function<void()> gate);

    // The status line becomes the text, the bar 0.
    void showCompleteTip(const QString& text);
    void setProgressValue(double value, const QString& text);

    // Table data source.
    int numberOfRowsInTableView(PluginTableView* table) override;
    TableCellView::Object objectValueForRow(PluginTableView* table, int row) override;
    double heightOfRow(PluginTableView* table, int row) override;

    platform::DoubleProgressBar* progress() const;
    PluginTableView* pluginTable() const;
    QLineEdit* searchField() const;
    const QString& tip() const { return m_tip; }
    void setTip(const QString& tip);
    const std::optional<QStringList>& fileMd5s() const { return m_fileMd5s; }
    const std::shared_ptr<MoGuPluginList>& pluginList() const { return m_pluginList; }
    using Entries = QList<std::shared_ptr<MoGuPluginList_PItem>>;
    const std::optional<Entries>& plugins() const { return m_plugins; }
    const std::optional<QStringList>& localPlugins() const { return m_localPlugins; }

signals:
    void tipChanged(const QString& tip);

protected:
    void loadView() override;

private:
    // The list at `path` read by a background job (it may be tens of
    // megabytes); `done` runs on the main thread while the tab exists.
    using ListRead = std::function<void(MoguViewController& tab, std::shared_ptr<MoGuPluginList> list)>;
    void readListInBackground(const QString& path, ListRead done);
    void cachedListRead(std::shared_ptr<MoGuPluginList> list);
    void infoArrived(std::optional<QStringList> lines);
    // The cached list is current for the version, or the list is fetched.
    void listVersionKnown(const QString& version);
    void pluginListArrived(bool success);
    // The downloaded list (nothing: not received or no list).
    void pluginListRead(bool received, std::shared_ptr<MoGuPluginList> list);
    void uncompress(const std::shared_ptr<MoGuPluginList_PItem>& item, PluginCell* cell,
                    const QPointer<platform::ProgressOverlay>& busy);
    // The unpack job's return: `staging` holds the unpacked archive, or is
    // nothing after a failure (`error`).
    void unpackEnded(const std::shared_ptr<MoGuPluginList_PItem>& item, PluginCell* cell,
                     const QPointer<platform::ProgressOverlay>& busy, const std::optional<QString>& staging,
                     const platform::FWError& error);
    // The move job's return.
    void moveEnded(const std::shared_ptr<MoGuPluginList_PItem>& item, PluginCell* cell,
                   const QPointer<platform::ProgressOverlay>& busy, bool moved);
    // The row's toggle off (while it still shows the entry) and the tip.
    void installFailed(const std::shared_ptr<MoGuPluginList_PItem>& item, PluginCell* cell,
                       const QPointer<platform::ProgressOverlay>& busy, const QString& tipText);
    // The outcome's tip over the view; the operation's own busy overlay goes.
    void showOutcome(const QPointer<platform::ProgressOverlay>& busy, const QString& imageName, const QString& text);
    void makeSureOfAddOnsFolder(const QString& addons);
    // Each entry of the list marked by whether localPlugins holds its Folder.
    void markInstalled();

    std::unique_ptr<Ui::MoguViewController> m_ui;
    bool m_requesting = false;   // the version text or the list is being fetched
    bool m_listShown = false;    // a current list has been shown
    bool m_readingCache = false; // the cached list is still being read
    std::optional<QString> m_pendingVersion;  // arrived while it was
    QString m_tip;
    std::optional<QStringList> m_fileMd5s;
    std::shared_ptr<MoGuPluginList> m_pluginList;
    // The entries' names lowered once per list for the search, which runs
    // at every keystroke over lists of hundreds of thousands of entries.
    std::shared_ptr<MoGuPluginList> m_loweredList;
    QStringList m_loweredNames;  // one per entry of m_loweredList; null: no name
    std::optional<Entries> m_plugins;
    std::optional<QStringList> m_localPlugins;
};
