#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

#include "platform/ArchiveReader.h"
#include "sources/common/EuiCellDelegate.h"
#include "sources/common/FileListTabController.h"
#include "sources/eui/EuiFileList.h"
#include "sources/eui/EuiXml.h"

class EuiOtherPluginCell;
class EuiSettingController;
class QAbstractButton;
class QLabel;
class QListWidget;

namespace Ui {
class EuiViewController;
}

// The EUI tab (index 2): fetches the EUI description, then the file list of
// the chosen line and edition, scans AddOns, compares every listed file by
// MD5, offers to move the add-ons the list names as incompatible to the
// trash, and updates the files that differ (each served unpacked at its own
// path, below the folder its list came from). A failed fetch is asked again
// the next time the tab is shown; a change of line or edition fetches that
// choice's list (once a running run has ended). It shows the chosen line and
// edition, opens the EUI settings window, and hosts the rows of the optional
// add-ons, which it installs from their ZIP archives (unpacked on a thread of
// their own) and removes to the trash. The update toggle, scan, comparison
// and run are the file-list tab pattern (tabs::FileListTabController). Main
// thread only.
class EuiViewController : public tabs::FileListTabController, public EuiCellDelegate {
    Q_OBJECT
public:
    static const QString kFetchingText;             // "获取EUI更新..."
    static const QString kDescriptionFailedText;    // "无法获取EUI插件信息！"
    static const QString kListFailedText;           // "获取EUI插件文件信息失败！请检查线路设置后重试！"
    static const QString kNoServerFormat;           // "线路%1没有服务器，请在EUI设置中选择其他线路！"
    static const QString kNoEditionText;            // "所选版本没有下载地址，请在EUI设置中选择其他版本！"
    static const QString kConflictsFormat;          // "%1个不兼容插件将删除！"
    static const QString kConflictsAlertFormat;     // "以下插件不兼容，执行更新将删除：\n%1"
    static const QString kConflictsUpdateButton;    // "更新"
    static const QString kConflictsCancelButton;    // "取消"
    static const QString kRemovingFormat;           // "正在删除插件 %1"
    // A row of widgets takes about a millisecond to make and lay out: a
    // description with more optional add-ons shows this many and a last
    // row that counts them all.
    static constexpr int kMaxShownRows = 100;
    static const QString kMoreRowsFormat;           // "…等共 %1 个可选插件，仅显示前 %2 个"
    static const QString kSettingInfoFormat;        // "线路:%1  版本:%2"
    static const QString kLineNameFormat;           // "线路%1"
    static const QString kAddOnsPrefix;             // "Interface/AddOns/"

    explicit EuiViewController(QObject* parent = nullptr);
    ~EuiViewController() override;

    // Fetches what is missing: the description, or the file list of the
    // chosen line and edition when it failed; nothing while a fetch is under
    // way or once both are loaded.
    void onSelected() override;
    // "com.kre.notification.euisetting_changed": rebuilds the settings line;
    // when the choice names another list, drops the prepared run and the
    // confirmed incompatible add-ons and fetches that list, which rescans.
    // A running run ends first.
    void onSettingChanged();

    // Derived on every use.
    QString workPath() const override;       // eui::cacheFolder()
    static quint64 lineIndex();               // "com.kre.eui_line", 0 when absent
    static quint64 editionIndex();            // "com.kre.eui_edition", 0 when absent
    std::optional<QString> currentServer() const;  // the line's base address
    std::optional<QString> currentUrl() const;     // base address + edition folder
    std::optional<QString> euilistUrl() const;     // currentUrl + "euilist.xml"
    QString lineName() const;                  // "线路1(host)"
    static QString editionName(quint64 edition);
    QString editionName() const { return editionName(editionIndex()); }

    // The tab's two-step fetch; neither starts while a fetch is under way.
    void requestXml();
    void requestEuiList(bool updateWhenFound);

    // The settings button's action: opens the settings window once a
    // description is loaded (made on first use, then shown again).
    void onSettingAction();

    // Rows (the optional add-ons of the description, in document order).
    int numberOfRowsInTableView() const;
    std::shared_ptr<EuiXml_AItem> objectValueForRow(int row) const;
    float heightOfRow(int row) const;
    void reloadTable();
    // The row widget showing the row, or nothing (a row past
    // kMaxShownRows has none).
    EuiOtherPluginCell* cellAtRow(int row) const;

    // Row requests: download and unpack an optional add-on into AddOns, or
    // move its folders to the trash.
    void onInstallItem(const std::shared_ptr<platform::JSONModel>& item, QWidget* sender) override;
    void onRemoveItem(const std::shared_ptr<platform::JSONModel>& item, QWidget* sender) override;
    // Unpacks the downloaded archive of the item into AddOns on a thread of
    // its own, reporting each entry here.
    void uncompress(const std::shared_ptr<EuiXml_AItem>& item);
    // The row widget showing the item, or nothing.
    EuiOtherPluginCell* cellForItem(const std::shared_ptr<EuiXml_AItem>& item) const;

    const std::shared_ptr<EuiXml>& xml() const { return m_xml; }
    const std::shared_ptr<EuiFileList>& fileList() const { return m_fileList; }
    const std::optional<QStringList>& conflicts() const { return m_conflicts; }
    bool isRequesting() const { return m_requesting; }
    const QString& settingInfo() const { return m_settingInfo; }
    EuiSettingController* settingController() const { return m_settingController; }
    QAbstractButton* btnSetting() const;
    QListWidget* pluginTable() const;
    QLabel* settingInfoField() const;

protected:
    void loadView() override;
    QString traceClassName() const override;
    QUrl fileBaseUrl() const override;
    QString compressSuffix() const override;
    void walkSourceList(tabs::FileListComparison& comparison) override;
    QString comparisonStatus(const tabs::FileListComparison& comparison) const override;
    void comparisonFinished(bool updateWhenFound, const tabs::FileListComparison& comparison) override;
    void willScan() override;
    void willUpdate() override;
    void runEnded() override;
    // The file list of the current choice is loaded.
    bool hasSourceList() const override { return bool(m_fileList); }

private:
    // The documents came (or not): each is read off the main thread, the
    // fetch under way until then.
    void descriptionArrived(const platform::HttpRequestPtr& request);
    void descriptionRead(std::shared_ptr<EuiXml> xml);
    void fileListArrived(const platform::HttpRequestPtr& request, const QString& editionFolder, bool updateWhenFound);
    void fileListRead(std::shared_ptr<EuiFileList> list, const QString& editionFolder, bool updateWhenFound);
    void rebuildSettingInfo();
    void fetchChosenList();
    void disableToggle();
    void installDownloaded(const std::shared_ptr<EuiXml_AItem>& item, bool success);
    void unpackFinished(const std::shared_ptr<EuiXml_AItem>& item, bool opened,
                        const platform::ArchiveReader::FolderResult& result, const platform::FWError& error);
    void installFailed(const std::shared_ptr<EuiXml_AItem>& item, const QString& status, const QString& tip);
    // Shows the item's flags in its row, when it has one.
    void refreshRow(const std::shared_ptr<EuiXml_AItem>& item);
    // Sets `installed` of every compared item from AddOns as it is now
    // (other tabs install and remove too; the game folder may change).
    void refreshInstalledMarks();

    std::unique_ptr<Ui::EuiViewController> m_ui;
    bool m_requesting = false;
    QString m_settingInfo;
    std::shared_ptr<EuiXml> m_xml;
    std::shared_ptr<EuiFileList> m_fileList;
    // The edition folder m_fileList came from: its files are fetched there.
    std::optional<QString> m_listFolder;
    // A change of line or edition came during a run: applied when it ends.
    bool m_listChangePending = false;
    // Incompatible add-ons of the last scan (paths below AddOns), in list
    // order; nothing after the user declined their removal, and after a
    // change of list (they were confirmed for another).
    std::optional<QStringList> m_conflicts;
    EuiSettingController* m_settingController = nullptr;  // child of this tab
};
