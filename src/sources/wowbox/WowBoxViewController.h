#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "sources/common/FetchOnce.h"
#include "sources/common/FileListTabController.h"
#include "sources/wowbox/AddonsUpdater.h"
#include "sources/wowbox/PluginCrcList.h"
#include "sources/wowbox/PluginList.h"

class PluginCategoryListModel;
class QListView;

namespace Ui {
class WowBoxViewController;
}

// The WowBox tab (index 0). On its first showing it fetches, one after the
// other, the updater manifest, the add-on catalogue and the CRC-32 list; it
// shows the catalogue's categories beside the add-ons of the selected one,
// compares the installed files with the list by CRC-32 and brings changed or
// missing files up to date from 7z downloads. The toggle, scan, comparison,
// run, select-all box and ignore-list reaction are the file-list tab pattern
// (tabs::FileListTabController).
class WowBoxViewController : public tabs::FileListTabController {
    Q_OBJECT
public:
    static const QString kNoGameFolderText;        // "请选择游戏路径！"
    static const QString kManifestRequestText;     // "正在获取魔盒更新信息..."
    static const QString kManifestFailedText;      // "魔盒更新信息获取失败！"
    static const QString kCatalogueRequestText;    // "正在获取魔盒插件列表..."
    static const QString kCatalogueFailedText;     // "魔盒插件列表获取失败！"
    static const QString kCrcListRequestText;      // "正在获取插件文件列表..."
    static const QString kCrcListFailedText;       // "获取插件文件列表失败！"
    static constexpr int kCategoryRowHeight = 50;
    // The service word and the setting of the not-configured text.
    static const QString kServiceName;             // "魔盒服务"
    static constexpr const char* kBaseUrlKey = "wowboxBaseUrl";

    explicit WowBoxViewController(QObject* parent = nullptr);
    ~WowBoxViewController() override;

    // A showing starts the fetch chain unless it has completed or is under
    // way: a chain that failed (at any of its three requests, for want of a
    // game folder or of the service's address) starts again from the
    // manifest on the next showing.
    void onSelected() override;

    // The three steps of the fetch chain. `tw` selects the "_TW" address set,
    // which nothing asks for.
    void requestAddonsUpdater();
    void getPluginList(bool tw);
    void getPluginCrcList(bool tw);

    // AppDelegate::cachePath joined with "Vovediz".
    QString workPath() const override;
    // The base address (a setting) followed by "AddonsUpdater.json".
    static QString manifestAddress();
    // The base address followed by "AddOns".
    static QString fileBaseAddress();

    // The WowBox walk over a CRC-32 list: a folder on the ignore list counts
    // once and is passed over; every other listed file goes to the
    // comparison by CRC-32 under folder + "/" + file. An entry without a
    // folder, or a file without a path, has no relative path (refused).
    static void walkCrcList(const PluginCrcList& list, tabs::FileListComparison& comparison);

    // The category table's selection: a row inside the catalogue becomes the
    // current category and fills the add-on table; any other row changes
    // nothing.
    void tableViewSelectionDidChange(int row);

    bool isRequesting() const { return m_fetch.isFetching(); }
    const std::shared_ptr<AddonsUpdater>& addonsUpdater() const { return m_addonsUpdater; }
    const std::shared_ptr<PluginList>& list() const { return m_list; }
    const std::shared_ptr<PluginCrcList>& crc() const { return m_crc; }
    const std::shared_ptr<PluginList_PluginsItem>& currentCategory() const { return m_currentCategory; }
    QListView* pluginCategory() const;
    QListView* pluginTable() const;
    PluginCategoryListModel* categoryRows() const { return m_categoryRows; }

protected:
    void loadView() override;
    QString traceClassName() const override;
    QUrl fileBaseUrl() const override;
    QString compressSuffix() const override;
    void walkSourceList(tabs::FileListComparison& comparison) override;
    std::optional<QStringList> allPluginDirs() const override;
    bool hasSourceList() const override { return m_fetch.isFetched(); }

private:
    // A step's model from its reply (on the reply's read job), or nothing.
    using ModelReader = std::function<std::shared_ptr<platform::JSONModel>(const std::optional<QVariantMap>& reply)>;
    using ModelHandler = void (WowBoxViewController::*)(std::shared_ptr<platform::JSONModel> model, bool tw);
    // One GET of the chain with the progress bar following it: the status
    // first; the reply is read off the main thread, then on an error the
    // failure text, else the handler with the model read.
    void requestStep(const QString& status, const std::optional<QString>& address, const QString& failedText,
                     ModelReader reader, ModelHandler handler, bool tw);
    void manifestArrived(std::shared_ptr<platform::JSONModel> model, bool tw);
    void catalogueArrived(std::shared_ptr<platform::JSONModel> model, bool tw);
    void crcListArrived(std::shared_ptr<platform::JSONModel> model, bool tw);
    // The chain ends without its documents: the failure text, toggle off
    // and disabled, and the next showing asks again.
    void chainFailed(const QString& text);
    void reloadCategories();
    void reloadPluginTable();

    std::unique_ptr<Ui::WowBoxViewController> m_ui;
    tabs::PluginItemListModel* m_rows = nullptr;
    PluginCategoryListModel* m_categoryRows = nullptr;
    tabs::FetchOnce m_fetch;
    std::shared_ptr<AddonsUpdater> m_addonsUpdater;
    std::shared_ptr<PluginList> m_list;
    std::shared_ptr<PluginList> m_listTw;      // the "_TW" set: nothing fills it
    std::shared_ptr<PluginCrcList> m_crc;
    std::shared_ptr<PluginCrcList> m_crcTw;    // the "_TW" set: nothing fills it
    std::shared_ptr<PluginList_PluginsItem> m_currentCategory;
};
