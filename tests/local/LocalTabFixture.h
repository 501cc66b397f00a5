#pragma once

#include <QCheckBox>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "local/LocalPluginCell.h"
#include "local/LocalViewController.h"
#include "platform/MainThread.h"
#include "platform/ui/ProgressOverlay.h"
#include "support/EventLoop.h"
#include "support/FileSystemFixtures.h"
#include "support/GameFolderTest.h"

namespace localtest {

// Holds a job on its own thread until released (LocalViewController's job
// gate). The job keeps the state alive; a test that stops early lets it go.
class JobGate {
public:
    ~JobGate() { open(); }
    std::function<void()> gate()
    {
        return [state = m_state] {
            std::unique_lock lock(state->mutex);
            ++state->waiting;
            state->changed.wait(lock, [&] { return state->open; });
        };
    }
    int waiting()
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->waiting;
    }
    void open()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int waiting = 0;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

using testsupport::Unremovable;
using testsupport::readFile;
using testsupport::writeFile;

// The Local tab on its own over a temporary game folder (see GameFolderTest).
// Tips and job progress are recorded.
class LocalTabTest : public testsupport::GameFolderTest {
protected:
    void TearDown() override
    {
        // A job still running would report into the next test.
        EXPECT_TRUE(testsupport::runUntil([] { return platform::runningBackgroundJobs() == 0; }));
        testsupport::drainEvents();
        tab.reset();
        testsupport::drainEvents();
        GameFolderTest::TearDown();
        LocalViewController::setClockForTesting({});
        LocalViewController::setJobGateForTesting({});
    }

    QString backups() const { return addons() + QStringLiteral("_QuillmoorBackup"); }

    // Whether the add-on folder (or file) is there.
    bool installed(const QString& name) const { return exists(name); }
    // The names in a folder, hidden ones included, sorted.
    static QStringList namesIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    // Makes the tab, shows its view and records what it reports.
    LocalViewController* open()
    {
        tab = std::make_unique<LocalViewController>();
        QObject::connect(tab.get(), &LocalViewController::tipShown, tab.get(),
                         [this](const QString& image, const QString& text) {
                             tips.append(image + QLatin1Char(':') + text);
                             const auto* overlay = platform::ProgressOverlay::overlayForView(tab->view());
                             details.append(overlay ? overlay->detailsLabelText() : QString());
                         });
        QObject::connect(tab.get(), &LocalViewController::jobProgress, tab.get(),
                         [this](float value) { progress.append(value); });
        QWidget* view = tab->view();
        view->resize(640, 480);
        view->show();
        testsupport::drainEvents();
        return tab.get();
    }

    QStringList rowNames() const
    {
        QStringList names;
        for (const LocalPlugin& plugin : tab->localPlugins())
            names.append(plugin.name);
        return names;
    }
    QStringList sortedRowNames() const
    {
        QStringList names = rowNames();
        names.sort();
        return names;
    }
    int rowOf(const QString& name) const { return tab->pluginRows()->rowOfName(name); }
    bool checkedAt(const QString& name) const
    {
        const LocalPlugin* plugin = tab->pluginRows()->pluginAt(rowOf(name));
        return plugin && plugin->checked;
    }

    // A user's click on a part of a row, through the table.
    void clickRow(const QString& name, LocalPluginCell::Part part)
    {
        QListView* table = tab->pluginTable();
        const int row = rowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        table->scrollTo(tab->pluginRows()->index(row));
        const QRect rect = table->visualRect(tab->pluginRows()->index(row));
        const QPoint at = part == LocalPluginCell::Part::Button ? LocalPluginCell::buttonRect(rect).center()
                                                                : LocalPluginCell::checkRect(rect).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(), at);
    }

    bool waitForTip(const QString& text, int timeoutMs = 10000)
    {
        return testsupport::runUntil([&] { return !tips.isEmpty() && tips.last().endsWith(QLatin1Char(':') + text); },
                                     timeoutMs);
    }
    bool waitForJobsToEnd()
    {
        return testsupport::runUntil([&] {
            return platform::runningBackgroundJobs() == 0 && (!tab || !tab->isJobRunning());
        });
    }
    QString lastTip() const { return tips.isEmpty() ? QString() : tips.last(); }

    std::unique_ptr<LocalViewController> tab;
    QStringList tips;      // "image:text"
    QStringList details;   // the overlay's detail line at each tip
    QList<float> progress;
};

} // namespace localtest
