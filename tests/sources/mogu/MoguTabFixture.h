/*
 * Sets up tests of the Mogu tab against a local HTTP server. The server's address goes into the
 * build settings as the Mogu base URL, so a test first puts a version text, a plugin list or
 * archives on the server, or writes a cached list into the work folder, and then selects the tab.
 * Served and cached lists come from the same XML builder, which lets a test compare file bytes
 * exactly. The remaining helpers read back what the tab's model and table show and press a row's
 * toggle.
 */
#pragma once

#include <QPushButton>

#include "sources/mogu/MoguViewController.h"
#include "sources/mogu/PluginCell.h"
#include "support/RarWriter.h"
#include "support/TabTestFixture.h"

namespace mogutest {

inline const QString kInfoPath = QStringLiteral("/mogu/wowver/Info.txt");
inline const QString kListPath = QStringLiteral("/mogu/soft/xml/pluglist.xml");
inline const QString kArchivePrefix = QStringLiteral("/dl/");

struct Entry {
    QString name;
    QString ver;
    QString folder;
    QString url;
};

// A "pluglist.xml" with the entries as P elements (attributes).
inline QByteArray listXml(const QString& ver, const QString& downloadUrl, const QList<Entry>& entries)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PlugList ver=\"%1\">\n").arg(ver.toHtmlEscaped());
    xml += QStringLiteral("  <DownLoadUrl>%1</DownLoadUrl>\n").arg(downloadUrl.toHtmlEscaped());
    // The four-value arg() fills its places in one pass, so a name that itself contains "%2" stays
    // as written. Values are escaped because they stand inside quoted attributes.
    for (const Entry& e : entries)
        xml += QStringLiteral("  <P Name=\"%1\" Ver=\"%2\" Folder=\"%3\" Url=\"%4\" Id=\"1\"/>\n")
                   .arg(e.name.toHtmlEscaped(), e.ver.toHtmlEscaped(), e.folder.toHtmlEscaped(), e.url.toHtmlEscaped());
    xml += QStringLiteral("</PlugList>\n");
    return xml.toUtf8();
}

using testsupport::readFile;
using testsupport::writeFile;

// The Mogu tab in the main window, against a server on 127.0.0.1.
class MoguTabTest : public testsupport::TabTestFixture<MoguViewController> {
public:
    MoguTabTest() : TabTestFixture(TabRegistry::Mogu) {}

protected:
    void TearDown() override
    {
        TabTestFixture::TearDown();
        // The gate is static and may refer to a finished test's local variables, so an empty one
        // replaces it before the next test.
        MoguViewController::setJobGateForTesting({});
    }
    void configure(BuildSettings& settings) const override { settings.moguBaseUrl = server.url(QStringLiteral("/mogu")); }
    QString cacheFolder() const override { return MoguViewController::workPath(); }

public:
    QString trash() const { return addons() + QStringLiteral("_QuillmoorTrash"); }

    QString archiveBase() const { return server.url(kArchivePrefix); }
    void serveInfo(const QByteArray& text) { server.serve(kInfoPath, text, {.contentType = "text/plain"}); }
    void serveList(const QString& ver, const QList<Entry>& entries)
    {
        server.serve(kListPath, listXml(ver, archiveBase(), entries), {.contentType = "text/xml"});
    }
    void cacheList(const QString& ver, const QList<Entry>& entries)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(writeFile(MoguViewController::pluginListPath(), listXml(ver, archiveBase(), entries)));
    }
    void serveArchive(const QString& url, const QByteArray& bytes, testsupport::ServeOptions options = {})
    {
        // The url is the entry's Url: "plug/Foo.rar" is served at "/dl/plug/Foo.rar", matching the
        // DownLoadUrl that archiveBase() puts into the list.
        server.serve(kArchivePrefix + url, bytes, options);
    }

    static const QString& shownTip()
    {
        static const QString text = QStringLiteral("搜索指定的插件，点击“安装”即可安装！");
        return text;
    }

    // Names of the entries the table shows, in order.
    QStringList shownNames() const
    {
        QStringList names;
        if (tab && tab->plugins())
            for (const auto& e : *tab->plugins())
                names.append(e->Name.value_or(QStringLiteral("<none>")));
        return names;
    }
    std::shared_ptr<MoGuPluginList_PItem> entryNamed(const QString& name) const
    {
        // Searches the whole list, not the filtered rows, so an entry hidden by a search is still
        // found.
        if (tab && tab->pluginList() && tab->pluginList()->P)
            for (const auto& e : *tab->pluginList()->P)
                if (e->Name == name)
                    return e;
        return nullptr;
    }
    // The row showing the entry, scrolled into view.
    PluginCell* rowOf(const QString& name) const
    {
        if (!tab || !tab->plugins())
            return nullptr;
        // The row number is the position among the filtered entries. Scrolling comes first because
        // the table has widgets only for rows on screen.
        for (int i = 0; i < tab->plugins()->size(); ++i) {
            if (tab->plugins()->at(i)->Name == name) {
                tab->pluginTable()->scrollRowToVisible(i);
                return qobject_cast<PluginCell*>(tab->pluginTable()->viewAtRow(i));
            }
        }
        return nullptr;
    }
    // The user presses the row's toggle.
    void pressToggle(const QString& name)
    {
        PluginCell* row = rowOf(name);
        ASSERT_TRUE(row) << name.toStdString();
        row->button()->click();
    }
};

} // namespace mogutest
