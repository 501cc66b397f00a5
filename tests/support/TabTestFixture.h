#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QStringList>

#include <algorithm>
#include <memory>

#include "platform/ui/ProgressOverlay.h"
#include "shell/core/BuildConfig.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/TabRegistry.h"
#include "support/EventLoop.h"
#include "support/GameFolderTest.h"
#include "support/TestHttpServer.h"

namespace testsupport {

// A source's tab in the main window, against a service on 127.0.0.1
// (`server`) that the build settings name, over a GameFolderTest. Only this
// tab is registered (unless registerTabs says otherwise); its cache folder is
// emptied before and after each test (the cache outlives a test and a run)
// and the status texts it shows are recorded in `tips`.
template <class Controller>
class TabTestFixture : public GameFolderTest {
protected:
    explicit TabTestFixture(TabRegistry::Index index) : m_index(index) {}

    // Points the build settings at `server`.
    virtual void configure(BuildSettings& settings) const = 0;
    // The folder the tab keeps its downloads in.
    virtual QString cacheFolder() const = 0;
    // Each status text the tab shows.
    virtual void tipShown(const QString& text) { tips.append(text); }
    // The tabs the main window gets: this one.
    virtual void registerTabs() { registerTab<Controller>(m_index); }

    template <class Tab>
    static void registerTab(TabRegistry::Index index)
    {
        TabRegistry::shared().registerTab(index, [](QObject* parent) { return new Tab(parent); });
    }

    void SetUp() override
    {
        m_savedSettings = BuildConfig::current();
        BuildSettings settings;
        configure(settings);
        BuildConfig::setCurrent(settings);
        TabRegistry::shared().clear();
        registerTabs();
        GameFolderTest::SetUp();
        QDir(cacheFolder()).removeRecursively();
    }

    void TearDown() override
    {
        root.reset();
        drainEvents();
        GameFolderTest::TearDown();
        TabRegistry::shared().clear();
        BuildConfig::setCurrent(m_savedSettings);
        QDir(cacheFolder()).removeRecursively();
    }

public:
    // Shows the main window and clicks the tab; from WowBox, the stored
    // first tab, so that each call is a fresh selection.
    Controller* selectTab()
    {
        if (!root) {
            root = std::make_unique<RootWindowController>();
            root->showWindow();
        }
        if (m_index != TabRegistry::WowBox)
            root->radioGroup()->button(TabRegistry::WowBox)->click();
        root->radioGroup()->button(m_index)->click();
        auto* made = qobject_cast<Controller*>(root->existingControllerAtIndex(m_index));
        if (made && made != tab) {
            tab = made;
            QObject::connect(tab, &Controller::tipChanged, tab, [this](const QString& text) { tipShown(text); });
        }
        return tab;
    }

    // Another tab, then this one again.
    void showAgain()
    {
        root->radioGroup()->button(TabRegistry::Local)->click();
        selectTab();
    }

    bool waitForTip(const QString& text, int timeoutMs = 10000)
    {
        return runUntil([&] { return tab && tab->tip() == text; }, timeoutMs);
    }
    bool waitForTipStartingWith(const QString& head, int timeoutMs = 10000)
    {
        return runUntil([&] { return tab && tab->tip().startsWith(head); }, timeoutMs);
    }
    bool sawTipStartingWith(const QString& head) const
    {
        return std::any_of(tips.cbegin(), tips.cend(), [&](const QString& t) { return t.startsWith(head); });
    }

    // The topmost overlay's text on the tab's view.
    QString overlayText() const
    {
        const auto* overlay = platform::ProgressOverlay::overlayForView(tab->view());
        return overlay ? overlay->labelText() : QString();
    }

    TestHttpServer server;
    std::unique_ptr<RootWindowController> root;
    Controller* tab = nullptr;  // owned by the main window
    QStringList tips;

private:
    TabRegistry::Index m_index;
    BuildSettings m_savedSettings;
};

} // namespace testsupport
