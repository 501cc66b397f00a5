#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "platform/UserDefaults.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/RecordingPresenter.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/TabRegistry.h"
#include "sources/mogu/MoguViewController.h"
#include "sources/mogu/PluginCell.h"
#include "support/EventLoop.h"
#include "support/RarWriter.h"
#include "support/TempDefaults.h"
#include "support/TestHttpServer.h"
#include "utility/ui/FlintwellOverlay.h"

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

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
    for (const Entry& e : entries)
        xml += QStringLiteral("  <P Name=\"%1\" Ver=\"%2\" Folder=\"%3\" Url=\"%4\" Id=\"1\"/>\n")
                   .arg(e.name.toHtmlEscaped(), e.ver.toHtmlEscaped(), e.folder.toHtmlEscaped(), e.url.toHtmlEscaped());
    xml += QStringLiteral("</PlugList>\n");
    return xml.toUtf8();
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The Mogu tab in the main window, against a server on 127.0.0.1 and a
// temporary game folder; its own settings store, a recording presenter and
// short overlays.
class MoguTabTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedSettings = BuildConfig::current();
        BuildSettings settings;
        settings.moguBaseUrl = server.url(QStringLiteral("/mogu"));
        BuildConfig::setCurrent(settings);
        TabRegistry::shared().clear();
        TabRegistry::shared().registerTab(TabRegistry::Mogu,
                                          [](QObject* parent) { return new MoguViewController(parent); });
        platform::ProgressOverlay::setDefaultAnimationDuration(0);
        savedTipDelay = Flintwell::tipOverlayDelay();
        Flintwell::setTipOverlayDelay(0.05);
        useGameFolder(QStringLiteral("Game"));
        delegate = std::make_unique<AppDelegate>();
        QDir(MoguViewController::workPath()).removeRecursively();
    }

    void TearDown() override
    {
        root.reset();
        testsupport::drainEvents();
        delegate.reset();
        TabRegistry::shared().clear();
        BuildConfig::setCurrent(savedSettings);
        Flintwell::setTipOverlayDelay(savedTipDelay);
        QDir(MoguViewController::workPath()).removeRecursively();
    }

    // A game folder below the temporary folder, stored as the game folder.
    QString useGameFolder(const QString& name, bool withAddOns = true)
    {
        game = dir.filePath(name);
        QDir().mkpath(game + QStringLiteral("/World of Warcraft.app/Contents"));
        QDir().mkpath(game + (withAddOns ? QStringLiteral("/Interface/AddOns") : QStringLiteral("/Interface")));
        platform::UserDefaults::standardUserDefaults().setObject(game, AppDelegate::kWowPathKey);
        return game;
    }
    QString addons() const { return game + QStringLiteral("/Interface/AddOns"); }
    QString trash() const { return addons() + QStringLiteral("_QuillmoorTrash"); }
    QString addon(const QString& relative) const { return addons() + QLatin1Char('/') + relative; }

    QString archiveBase() const { return server.url(kArchivePrefix); }
    void serveInfo(const QByteArray& text) { server.serve(kInfoPath, text, {.contentType = "text/plain"}); }
    void serveList(const QString& ver, const QList<Entry>& entries)
    {
        server.serve(kListPath, listXml(ver, archiveBase(), entries), {.contentType = "text/xml"});
    }
    void cacheList(const QString& ver, const QList<Entry>& entries)
    {
        ASSERT_TRUE(writeFile(MoguViewController::pluginListPath(), listXml(ver, archiveBase(), entries)));
    }
    void serveArchive(const QString& url, const QByteArray& bytes, testsupport::ServeOptions options = {})
    {
        server.serve(kArchivePrefix + url, bytes, options);
    }

    // Shows the main window and clicks the Mogu tab.
    MoguViewController* selectTab()
    {
        if (!root) {
            root = std::make_unique<RootWindowController>();
            root->showWindow();
        }
        root->radioGroup()->button(TabRegistry::WowBox)->click();
        root->radioGroup()->button(TabRegistry::Mogu)->click();
        auto* made = qobject_cast<MoguViewController*>(root->existingControllerAtIndex(TabRegistry::Mogu));
        if (made && made != tab) {
            tab = made;
            QObject::connect(tab, &MoguViewController::tipChanged, tab,
                             [this](const QString& text) { tips.append(text); });
        }
        return tab;
    }

    bool waitForTip(const QString& text, int timeoutMs = 10000)
    {
        return testsupport::runUntil([&] { return tab && tab->tip() == text; }, timeoutMs);
    }
    static const QString& shownTip()
    {
        static const QString text = QStringLiteral("搜索指定的插件，点击添加即可安装！");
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
    // The topmost overlay's text on the tab's view.
    QString overlayText() const
    {
        const auto* overlay = platform::ProgressOverlay::overlayForView(tab->view());
        return overlay ? overlay->labelText() : QString();
    }

    testsupport::TempDefaults store;
    platform::RecordingPresenter presenter;
    testsupport::TestHttpServer server;
    QTemporaryDir dir;
    QString game;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<RootWindowController> root;
    MoguViewController* tab = nullptr;  // owned by the main window
    QStringList tips;

private:
    BuildSettings savedSettings;
    double savedTipDelay = 2.0;
};

} // namespace mogutest
