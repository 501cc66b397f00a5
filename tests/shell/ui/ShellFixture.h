#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "platform/Analytics.h"
#include "platform/MainThread.h"
#include "platform/ui/ProgressOverlay.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"
#include "shell/ui/BaseViewController.h"
#include "shell/ui/TabRegistry.h"
#include "support/EventLoop.h"
#include "support/RecordingPresenter.h"
#include "support/TempDefaults.h"
#include "utility/ui/FlintwellOverlay.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace shelltest {

// A tab that records what the main window does with it.
class RecordingTab : public BaseViewController {
public:
    RecordingTab(int index, QObject* parent) : BaseViewController(parent), index(index) {}
    void onSelected() override { ++selected; }
    int index;
    int selected = 0;
    int loads = 0;

protected:
    void loadView() override
    {
        BaseViewController::loadView();
        ++loads;
    }
};

// An own settings store, a recording presenter (no dialog blocks, no browser
// opens), empty build settings, quick overlays, and game folders on demand.
class ShellTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedSettings = BuildConfig::current();
        BuildConfig::setCurrent(BuildSettings{});
        TabRegistry::shared().clear();
        platform::ProgressOverlay::setDefaultAnimationDuration(0);
        savedTipDelay = Flintwell::tipOverlayDelay();
        Flintwell::setTipOverlayDelay(0.05);
        platform::Analytics::shared().resetForTesting();
    }

    void TearDown() override
    {
        delegate.reset();
        testsupport::drainEvents();
        TabRegistry::shared().clear();
        BuildConfig::setCurrent(savedSettings);
        Flintwell::setTipOverlayDelay(savedTipDelay);
        platform::Analytics::shared().resetForTesting();
    }

    // Every tab records its calls; made controllers are kept in `tabs`.
    void registerRecordingTabs()
    {
        for (int i = 0; i < TabRegistry::kTabCount; ++i) {
            TabRegistry::shared().registerTab(i, [this, i](QObject* parent) {
                auto* tab = new RecordingTab(i, parent);
                tabs.push_back(tab);
                return tab;
            });
        }
    }
    RecordingTab* madeTab(int index) const
    {
        for (RecordingTab* t : tabs)
            if (t->index == index)
                return t;
        return nullptr;
    }

    AppDelegate& makeDelegate()
    {
        delegate = std::make_unique<AppDelegate>();
        return *delegate;
    }

    // A folder below the temporary folder; with the game in it when asked.
    QString makeFolder(const QString& name, bool withGame)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        if (withGame)
            QDir().mkpath(path + "/World of Warcraft.app/Contents");
        return path;
    }
    QString makeFile(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path;
    }
    void storeWowPath(const QString& path)
    {
        platform::UserDefaults::standardUserDefaults().setObject(path, AppDelegate::kWowPathKey);
    }
    std::optional<QString> storedWowPath() const
    {
        return platform::UserDefaults::standardUserDefaults().stringForKey(AppDelegate::kWowPathKey);
    }

    testsupport::TempDefaults store;
    testsupport::RecordingPresenter presenter;
    QTemporaryDir dir;
    std::unique_ptr<AppDelegate> delegate;
    std::vector<RecordingTab*> tabs;  // owned by the main window controller

private:
    BuildSettings savedSettings;
    double savedTipDelay = 2.0;
};

} // namespace shelltest
