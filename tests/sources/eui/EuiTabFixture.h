#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "platform/UserDefaults.h"
#include "platform/ui/DoubleProgressBar.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/RecordingPresenter.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/TabRegistry.h"
#include "sources/eui/EuiDefaults.h"
#include "sources/eui/EuiOtherPluginCell.h"
#include "sources/eui/EuiViewController.h"
#include "support/EventLoop.h"
#include "support/TempDefaults.h"
#include "support/TestHttpServer.h"
#include "utility/ui/FlintwellOverlay.h"

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace euitest {

inline QString md5Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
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

// The EUI tab in the main window, against a sample service on 127.0.0.1:
// the description at "/wow/eui.xml" names line 1 at "/line1/" and line 2 at
// "/line2/", the development edition in "dev/" and the stable one in
// "normal/", and two optional add-ons (Grid with the folders Grid and
// Grid_Options, Meter). A temporary game folder, its own settings store, a
// recording presenter and short overlays.
class EuiTabTest : public ::testing::Test {
public:
    struct ListedFile {
        QString url;       // as the list writes it
        QByteArray content;
        std::optional<QString> md5 = std::nullopt;  // default: the content's
    };

protected:
    static constexpr const char* kDescriptionPath = "/wow/eui.xml";

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedSettings = BuildConfig::current();
        BuildSettings settings;
        settings.euiDescriptionUrl = server.url(QString::fromLatin1(kDescriptionPath));
        BuildConfig::setCurrent(settings);
        TabRegistry::shared().clear();
        TabRegistry::shared().registerTab(TabRegistry::Eui,
                                          [](QObject* parent) { return new EuiViewController(parent); });
        platform::ProgressOverlay::setDefaultAnimationDuration(0);
        savedTipDelay = Flintwell::tipOverlayDelay();
        Flintwell::setTipOverlayDelay(0.05);
        game = dir.filePath(QStringLiteral("Game"));
        QDir().mkpath(game + QStringLiteral("/World of Warcraft.app/Contents"));
        QDir().mkpath(addons());
        platform::UserDefaults::standardUserDefaults().setObject(game, AppDelegate::kWowPathKey);
        delegate = std::make_unique<AppDelegate>();
        QDir(euiCache()).removeRecursively();
        server.serve(QString::fromLatin1(kDescriptionPath), description().toUtf8(), {.contentType = "text/xml"});
    }

    void TearDown() override
    {
        root.reset();
        testsupport::drainEvents();
        delegate.reset();
        TabRegistry::shared().clear();
        BuildConfig::setCurrent(savedSettings);
        Flintwell::setTipOverlayDelay(savedTipDelay);
        QDir(euiCache()).removeRecursively();
    }

    static QString euiCache() { return AppDelegate::cachePath() + QStringLiteral("/EUI"); }

    QString description(const QString& otherAddOns = QString()) const
    {
        const QString others = !otherAddOns.isNull() ? otherAddOns : QStringLiteral(R"(
  <OtherAddOns>
    <A name="Grid" ver="1.2" url="other/Grid.zip" dirlist="Grid|Grid_Options"><desc>团队框架</desc></A>
    <A name="Meter" ver="3" url="other/Meter.zip" dirlist="Meter" desc="伤害统计"/>
  </OtherAddOns>)");
        return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<EUI>
  <AddOns devUrl="dev/" normalUrl="normal/" ptrUrl="ptr/" betaUrl="beta/" fontUrl="font/ARHei.zip"/>%1
  <Server s1="%2" s2="%3"/>
</EUI>)")
            .arg(others, server.url(QStringLiteral("/line1/")), server.url(QStringLiteral("/line2/")));
    }

    // Serves the file list of an edition folder ("/line1/dev/") and each
    // file below its "Interface/AddOns/".
    void serveList(const QString& folder, const QList<ListedFile>& files, const QStringList& deleteNames = {})
    {
        QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<EuiList>\n  <Ver>1</Ver>\n");
        for (const ListedFile& f : files) {
            xml += QStringLiteral("  <File Url=\"%1\" Md5=\"%2\"/>\n").arg(f.url, f.md5.value_or(md5Hex(f.content)));
            QString relative = QString(f.url).replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (relative.startsWith(QStringLiteral("Interface/AddOns/")))
                relative = relative.mid(17);
            server.serve(folder + QStringLiteral("Interface/AddOns/") + relative, f.content);
        }
        for (const QString& name : deleteNames)
            xml += QStringLiteral("  <DeleteFile name=\"%1\" type=\"dir\"/>\n").arg(name);
        xml += QStringLiteral("</EuiList>\n");
        server.serve(folder + QStringLiteral("euilist.xml"), xml.toUtf8(), {.contentType = "text/xml"});
    }

    QString addons() const { return game + QStringLiteral("/Interface/AddOns"); }
    QString trash() const { return addons() + QStringLiteral("_QuillmoorTrash"); }
    void install(const QString& relative, const QByteArray& content)
    {
        ASSERT_TRUE(writeFile(addons() + QLatin1Char('/') + relative, content));
    }
    QByteArray installed(const QString& relative) const { return readFile(addons() + QLatin1Char('/') + relative); }
    bool exists(const QString& relative) const { return QFileInfo::exists(addons() + QLatin1Char('/') + relative); }
    bool inTrash(const QString& relative) const { return QFileInfo::exists(trash() + QLatin1Char('/') + relative); }

    // Shows the main window and clicks the EUI tab.
    EuiViewController* selectTab()
    {
        if (!root) {
            root = std::make_unique<RootWindowController>();
            root->showWindow();
        }
        root->radioGroup()->button(TabRegistry::WowBox)->click();
        root->radioGroup()->button(TabRegistry::Eui)->click();
        auto* made = qobject_cast<EuiViewController*>(root->existingControllerAtIndex(TabRegistry::Eui));
        if (made && made != tab) {
            tab = made;
            QObject::connect(tab, &tabs::FileListTabController::tipChanged, tab, [this](const QString& text) {
                tips.append(text);
                bar.append(tab->progress() ? tab->progress()->doubleValue() : -1);
            });
        }
        return tab;
    }

    bool waitForTip(const QString& text, int timeoutMs = 10000)
    {
        return testsupport::runUntil([&] { return tab && tab->tip() == text; }, timeoutMs);
    }
    bool waitForTipStartingWith(const QString& head, int timeoutMs = 10000)
    {
        return testsupport::runUntil([&] { return tab && tab->tip().startsWith(head); }, timeoutMs);
    }
    // The description, list and scan have run: the rows are enabled.
    bool waitForScan(int timeoutMs = 10000)
    {
        return testsupport::runUntil(
            [&] { return tab && tab->btnUpdate()->isEnabled() && !tab->isRequesting() && !tab->isScanning(); },
            timeoutMs);
    }
    void pressToggle() { tab->btnUpdate()->click(); }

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
    EuiViewController* tab = nullptr;  // owned by the main window
    QStringList tips;
    QList<double> bar;  // the bar's value at each status text

private:
    BuildSettings savedSettings;
    double savedTipDelay = 2.0;
};

} // namespace euitest
