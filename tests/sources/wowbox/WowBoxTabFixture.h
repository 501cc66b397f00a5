#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "WowBoxSample.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/RecordingPresenter.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/TabRegistry.h"
#include "sources/wowbox/WowBoxViewController.h"
#include "support/ArchiveBuilder.h"
#include "support/EventLoop.h"
#include "support/TempDefaults.h"
#include "support/TestHttpServer.h"
#include "utility/ui/FlintwellOverlay.h"

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace wowboxtest {

// The cache folder lies below the home folder (QStandardPaths' test mode)
// and is fixed at its first use: this program takes a home of its own before
// that, so that parallel runs and other programs' tests never touch its cache.
inline void useOwnHome()
{
    static QTemporaryDir home;
    static const bool set = qputenv("HOME", home.path().toLocal8Bit());
    Q_UNUSED(set);
}

// The WowBox tab in the main window, against a sample service on 127.0.0.1
// and a temporary game folder; its own settings store, a recording presenter
// and short tip overlays.
class WowBoxTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useOwnHome();
        ASSERT_TRUE(dir.isValid());
        saved = BuildConfig::current();
        BuildSettings settings;
        settings.wowboxBaseUrl = server.url(QString::fromLatin1(wowboxsample::kBasePath));
        BuildConfig::setCurrent(settings);
        TabRegistry::shared().clear();
        TabRegistry::shared().registerTab(TabRegistry::WowBox,
                                          [](QObject* parent) { return new WowBoxViewController(parent); });
        platform::ProgressOverlay::setDefaultAnimationDuration(0);
        savedDelay = Flintwell::tipOverlayDelay();
        Flintwell::setTipOverlayDelay(0.05);
        setGameFolder("Game");
        delegate = std::make_unique<AppDelegate>();
        QDir(cache()).removeRecursively();
    }

    void TearDown() override
    {
        root.reset();
        testsupport::drainEvents();
        delegate.reset();
        TabRegistry::shared().clear();
        BuildConfig::setCurrent(saved);
        Flintwell::setTipOverlayDelay(savedDelay);
        QDir(cache()).removeRecursively();
    }

    static QString cache() { return AppDelegate::cachePath() + QStringLiteral("/Vovediz"); }

    // A game folder below the temporary folder, stored under "com.kre.wow_path".
    void setGameFolder(const QString& name)
    {
        game = dir.filePath(name);
        QDir().mkpath(game + QStringLiteral("/World of Warcraft.app"));
        QDir().mkpath(addons());
        platform::UserDefaults::standardUserDefaults().setObject(game, AppDelegate::kWowPathKey);
    }
    QString addons() const { return game + QStringLiteral("/Interface/AddOns"); }
    QString pathOf(const QString& relative) const { return addons() + QLatin1Char('/') + relative; }
    void install(const QString& relative, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(pathOf(relative)).path());
        ASSERT_TRUE(testsupport::writeBytes(pathOf(relative), content));
    }
    void installFolder(const wowboxsample::Folder& folder)
    {
        for (const wowboxsample::File& f : folder.files)
            install(folder.folder + QLatin1Char('/') + QString(f.file).replace(QLatin1Char('\\'), QLatin1Char('/')), f.content);
    }
    QByteArray installed(const QString& relative) const
    {
        return QFile::exists(pathOf(relative)) ? testsupport::readBytes(pathOf(relative)) : QByteArray("<missing>");
    }

    // Shows the main window, whose stored tab (0) is WowBox, or clicks the
    // WowBox tab again.
    WowBoxViewController* show()
    {
        if (!root) {
            root = std::make_unique<RootWindowController>();
            root->showWindow();
        }
        root->radioGroup()->button(TabRegistry::WowBox)->click();
        auto* made = qobject_cast<WowBoxViewController*>(root->existingControllerAtIndex(TabRegistry::WowBox));
        if (made && made != tab) {
            tab = made;
            QObject::connect(tab, &tabs::FileListTabController::tipChanged, tab,
                             [this](const QString& text) { tips.append(text); });
        }
        return tab;
    }
    // Another tab, then WowBox again.
    void showAgain()
    {
        root->radioGroup()->button(TabRegistry::Local)->click();
        show();
    }

    bool waitForTip(const QString& text, int timeoutMs = 10000)
    {
        return testsupport::runUntil([&] { return tab && tab->tip() == text; }, timeoutMs);
    }
    bool waitForTipStartingWith(const QString& head, int timeoutMs = 10000)
    {
        return testsupport::runUntil([&] { return tab && tab->tip().startsWith(head); }, timeoutMs);
    }
    bool sawTipStartingWith(const QString& head) const
    {
        return std::any_of(tips.cbegin(), tips.cend(), [&](const QString& t) { return t.startsWith(head); });
    }
    void pressToggle() { tab->btnUpdate()->click(); }
    int requests(const char* path) const { return server.requestCount(QString::fromLatin1(path)); }
    int documentRequests() const
    {
        return requests(wowboxsample::kManifestPath) + requests(wowboxsample::kCataloguePath)
               + requests(wowboxsample::kCrcListPath);
    }

    testsupport::TempDefaults store;
    platform::RecordingPresenter presenter;
    testsupport::TestHttpServer server;
    QTemporaryDir dir;
    QString game;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<RootWindowController> root;
    WowBoxViewController* tab = nullptr;  // owned by the main window
    QStringList tips;

private:
    BuildSettings saved;
    double savedDelay = 2.0;
};

} // namespace wowboxtest
