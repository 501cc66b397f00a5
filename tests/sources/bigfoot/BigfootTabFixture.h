#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "platform/UserDefaults.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/RecordingPresenter.h"
#include "sample/BigFootSample.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/TabRegistry.h"
#include "sources/bigfoot/BigfootViewController.h"
#include "support/EventLoop.h"
#include "support/TempDefaults.h"
#include "support/TestHttpServer.h"
#include "utility/FWFileManager.h"
#include "utility/ui/FlintwellOverlay.h"

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace bigfoottest {

using bigfootsample::SampleAddOn;
using bigfootsample::SampleFile;

// The BigFoot tab in the main window, against a sample server on 127.0.0.1
// and a temporary game folder; its own settings store, a recording presenter
// and short overlays.
class BigfootTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedSettings = BuildConfig::current();
        BuildSettings settings;
        settings.bigfootBaseUrl = server.url(QString::fromLatin1(bigfootsample::kBasePath));
        BuildConfig::setCurrent(settings);
        TabRegistry::shared().clear();
        TabRegistry::shared().registerTab(TabRegistry::BigFoot,
                                          [](QObject* parent) { return new BigfootViewController(parent); });
        platform::ProgressOverlay::setDefaultAnimationDuration(0);
        savedTipDelay = Flintwell::tipOverlayDelay();
        Flintwell::setTipOverlayDelay(0.05);
        useGameFolder("Game");
        delegate = std::make_unique<AppDelegate>();
        // The cache is shared by the runs of this program: start empty.
        QDir(bigfootCache()).removeRecursively();
    }

    void TearDown() override
    {
        root.reset();
        testsupport::drainEvents();
        delegate.reset();
        TabRegistry::shared().clear();
        BuildConfig::setCurrent(savedSettings);
        Flintwell::setTipOverlayDelay(savedTipDelay);
        QDir(bigfootCache()).removeRecursively();
    }

    static QString bigfootCache() { return AppDelegate::cachePath() + QStringLiteral("/BigFoot"); }

    // A game folder below the temporary folder, stored as the game folder.
    QString useGameFolder(const QString& name)
    {
        game = dir.filePath(name);
        QDir().mkpath(game + QStringLiteral("/World of Warcraft.app/Contents"));
        QDir().mkpath(game + QStringLiteral("/Interface/AddOns"));
        platform::UserDefaults::standardUserDefaults().setObject(game, AppDelegate::kWowPathKey);
        return game;
    }
    QString addons() const { return game + QStringLiteral("/Interface/AddOns"); }
    void install(const QString& relative, const QByteArray& content)
    {
        ASSERT_TRUE(bigfootsample::writeFile(addons() + QLatin1Char('/') + relative, content));
    }
    // Every file of the add-on, as the list has it.
    void installUpToDate(const SampleAddOn& addOn)
    {
        for (const SampleFile& f : addOn.files)
            install(addOn.name.value_or(QString()) + QLatin1Char('/') + QString(f.path).replace(QLatin1Char('\\'), QLatin1Char('/')),
                    f.content);
    }
    QByteArray installed(const QString& relative) const
    {
        QFile f(addons() + QLatin1Char('/') + relative);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool exists(const QString& relative) const { return QFile::exists(addons() + QLatin1Char('/') + relative); }

    // Shows the main window and clicks the BigFoot tab.
    BigfootViewController* selectTab()
    {
        if (!root) {
            root = std::make_unique<RootWindowController>();
            root->showWindow();
        }
        root->radioGroup()->button(TabRegistry::WowBox)->click();
        root->radioGroup()->button(TabRegistry::BigFoot)->click();
        auto* made = qobject_cast<BigfootViewController*>(root->existingControllerAtIndex(TabRegistry::BigFoot));
        if (made && made != tab) {
            tab = made;
            QObject::connect(tab, &tabs::FileListTabController::tipChanged, tab,
                             [this](const QString& text) { tips.append(text); });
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
    bool sawTipStartingWith(const QString& head) const
    {
        for (const QString& t : tips)
            if (t.startsWith(head))
                return true;
        return false;
    }
    // The user presses the update toggle.
    void pressToggle() { tab->btnUpdate()->click(); }

    // The success tip overlay on the tab's view, if any.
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
    BigfootViewController* tab = nullptr;  // owned by the main window
    QStringList tips;

private:
    BuildSettings savedSettings;
    double savedTipDelay = 2.0;
};

} // namespace bigfoottest
