#pragma once

#include <QString>

#include <memory>

#include "platform/HttpClient.h"
#include "sources/bigfoot/BigFootFileList.h"
#include "sources/common/FetchOnce.h"
#include "sources/common/FileListTabController.h"

class QListView;

namespace Ui {
class BigfootViewController;
}

// The BigFoot tab (index 1): downloads the zipped file list once, shows one
// row per add-on, compares the listed files with the installed ones by MD5
// and brings changed or missing files up to date from zipped downloads. The
// update toggle, scan, comparison, run, select-all box and ignore-list
// reaction are the file-list tab pattern (tabs::FileListTabController).
class BigfootViewController : public tabs::FileListTabController {
    Q_OBJECT
public:
    static const QString kFetchingText;    // "获取大脚更新..."
    static const QString kFetchFailedText; // "获取大脚更新失败！"
    // The service word and the setting of the not-configured text.
    static const QString kServiceName;     // "大脚服务"
    static constexpr const char* kBaseUrlKey = "bigfootBaseUrl";
    // Largest list document read from the archive.
    static constexpr qint64 kMaxListBytes = qint64(64) << 20;

    explicit BigfootViewController(QObject* parent = nullptr);
    ~BigfootViewController() override;

    // A showing fetches the list unless it is held or being fetched: after a
    // failed fetch (no service address, a failed transfer, no readable list)
    // the next showing asks again.
    void onSelected() override;
    // Downloads the list archive, reads it, then scans and compares.
    void requestFileList();

    // AppDelegate::cachePath joined with "BigFoot".
    QString workPath() const override;
    // The work folder joined with "filelist.xml", plus ".z" when asked.
    QString fileListPath(bool appendZ) const;
    // The base address (a setting) followed by "Interface/3.1/filelist.xml.z".
    static QString fileListAddress();
    // The base address followed by "Interface/3.1/Interface/AddOns/".
    static QString fileBaseAddress();

    // The BigFoot walk over a list: add-ons on the ignore list (by name) are
    // counted once and passed over; every other file goes to the comparison
    // under the relative path name + "/" + path. An add-on without a name
    // has no relative paths (its files are refused).
    static void walkFileList(const BigFootFileList& list, tabs::FileListComparison& comparison);

    const std::shared_ptr<BigFootFileList>& fileList() const { return m_fileList; }
    bool isRequesting() const { return m_fetch.isFetching(); }
    QListView* pluginTable() const;

protected:
    void loadView() override;
    QString traceClassName() const override;
    QUrl fileBaseUrl() const override;
    QString compressSuffix() const override;
    void walkSourceList(tabs::FileListComparison& comparison) override;
    std::optional<QStringList> allPluginDirs() const override;
    bool hasSourceList() const override { return m_fetch.isFetched(); }

private:
    // The list archive came (or not): it is read off the main thread.
    void fileListArrived(bool success);
    // The list read from it, or nothing (`failure` says why, for the log).
    void fileListRead(std::shared_ptr<BigFootFileList> list, const QString& failure);
    // The fetch ended without a list: the failure text, toggle off and
    // disabled, and the next showing asks again.
    void fetchFailed(const QString& text);
    void reloadTable();

    std::unique_ptr<Ui::BigfootViewController> m_ui;
    tabs::PluginItemListModel* m_rows = nullptr;
    tabs::FetchOnce m_fetch;
    std::shared_ptr<BigFootFileList> m_fileList;
};
