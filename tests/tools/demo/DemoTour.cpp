// The screenshot tour of scripts/demo --screenshot: a Qt plugin that the
// unchanged program loads (QT_QPA_GENERIC_PLUGINS=quillmoordemotour, with
// QT_PLUGIN_PATH naming the folder above generic/). It drives the program's
// own widgets by their object names, as a person would, and saves pictures
// of the main window into $QUILLMOOR_DEMO_SHOTS:
//   every source tab before, during (its bar part full) and after its update
//   (Mogu: an install), the EUI incompatible add-ons alert, the EUI settings
//   window with the line ping and the font package installed, an optional EUI
//   add-on installed, a Mogu add-on removed, and the Local tab's listing; with $QUILLMOOR_DEMO_NEWER_RELEASE set, first the update
//   window that the launch's update check opens.
// It ends the program when done: exit code 0, or 1 with what went wrong on
// standard error.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "DemoSample.h"
#include "support/VisibleWidgets.h"

namespace {

using testsupport::visibleChild;
using testsupport::visibleTopLevel;

// Short, because the picture of a running update needs a poll to land between a quarter full and
// full; a coarser interval could step over that window.
constexpr int kPollMs = 10;
// The limit for one step, not for the whole tour: poll() restarts the clock whenever a step
// completes.
constexpr int kStepTimeoutMs = 60000;

// Null when nothing modal is open, and also when the modal widget is some other kind of window,
// since the cast then fails.
QMessageBox* modalAlert()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

// At least a quarter full and not full: a picture that shows a run going.
bool partlyFull(const QProgressBar* bar)
{
    // An empty range, as in a busy indicator with 0 to 0, has no fraction and would divide by zero
    // below.
    if (!bar || bar->maximum() <= bar->minimum())
        return false;
    const double fraction = double(bar->value() - bar->minimum()) / double(bar->maximum() - bar->minimum());
    // With a range of 0 to 100, the values 25 to 99 pass; 24 is too early and 100 already counts
    // as ended.
    return fraction >= 0.25 && fraction < 1.0;
}

// Searches all levels below `parent` for a visible label with exactly this text; part of a longer
// text does not match.
bool labelShows(QWidget* parent, const QString& text)
{
    if (!parent)
        return false;
    const QList<QLabel*> labels = parent->findChildren<QLabel*>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&](const QLabel* l) { return l->isVisible() && l->text() == text; });
}

// Runs a fixed script: the constructor queues all steps through the plan functions, then a timer
// calls poll(), which waits for the current step's condition, runs its action and moves on.
// Widgets are looked up anew by name each time and not kept, so a step copes with windows that
// open and close in between. Problems are noted along the way and decide the exit code in
// finish().
class Tour : public QObject {
public:
    // Nothing here touches a window; the steps run only once the event loop delivers the timer.
    // The order of the plan calls is the order of the tour, and some rely on the tab that an
    // earlier one selected.
    explicit Tour(const QString& folder) : m_folder(folder)
    {
        // Saving a pixmap does not create folders, so this one must exist before the first
        // picture.
        QDir().mkpath(folder);
        if (qEnvironmentVariableIsSet("QUILLMOOR_DEMO_NEWER_RELEASE"))
            planUpdateWindow();
        planSourceTab(QStringLiteral("1-wowbox"), QStringLiteral("tabWowBox"), QStringLiteral("WowBox"), false);
        planSourceTab(QStringLiteral("2-bigfoot"), QStringLiteral("tabBigFoot"), QStringLiteral("BigFoot"), false);
        planSourceTab(QStringLiteral("3-eui"), QStringLiteral("tabEui"), QStringLiteral("EUI"), true);
        planEuiSettings();
        planEuiAddOn();
        planMogu();
        planLocal();
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(kPollMs);
        // The first step's time runs from here, so it includes the rest of the program's launch.
        m_clock.start();
    }

private:
    // `ready` is asked again at each poll until it is true; `act` then runs once in the same poll,
    // so it sees the state that `ready` accepted. `what` names the step in messages, and poll()
    // also compares it when an alert is open.
    struct Step {
        QString what;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    // The lambdas run long after the plan function has returned, so they must capture its
    // arguments by value. `act` may be left out for a step that only waits.
    void step(const QString& what, std::function<bool()> ready, std::function<void()> act = {})
    {
        m_steps.append({what, std::move(ready), std::move(act)});
    }
    void pause(int ms)
    {
        // Shared, because the lambda cannot change a timer captured by value, and copies of the
        // function must all see the same one. It starts at the pause's first poll, not at
        // planning, so pause(300) ends at the first poll 300 ms or more after that.
        auto since = std::make_shared<QElapsedTimer>();
        step(QStringLiteral("a pause"), [since, ms] {
            if (!since->isValid())
                since->start();
            return since->elapsed() >= ms;
        });
    }

    QWidget* mainWindow() const { return visibleTopLevel(QStringLiteral("RootWindowController")); }
    // The main window while the tab of that sidebar button is selected.
    QWidget* view(const QString& tabButton) const
    {
        // The checked sidebar button tells which tab is selected. For another tab the result is
        // null, and the lookups built on it then find nothing, so a waiting step simply stays
        // unready.
        const auto* button = visibleChild<QAbstractButton>(mainWindow(), tabButton);
        return button && button->isChecked() ? mainWindow() : nullptr;
    }
    // The status line of the tab.
    QString tip(const QString& tabButton) const
    {
        const QLabel* field = visibleChild<QLabel>(view(tabButton), QStringLiteral("tipField"));
        // Empty when the tab is not selected or the line is not visible, which matches none of the
        // texts the steps wait for.
        return field ? field->text() : QString();
    }
    // A missing button is noted and the tour goes on. Clicking a disabled button does nothing in
    // Qt, so a step must wait for the button to be enabled where that matters.
    void click(QWidget* parent, const QString& button)
    {
        if (auto* b = visibleChild<QAbstractButton>(parent, button))
            b->click();
        else
            problem(QStringLiteral("no button %1").arg(button));
    }

    // The main window, with a modal alert drawn where it stands over it.
    void save(const QString& name, QWidget* window = nullptr)
    {
        if (!window)
            window = mainWindow();
        if (!window)
            return problem(QStringLiteral("no window to take %1 from").arg(name));
        // grab() renders this one widget, not the screen, so an alert, being a window of its own,
        // would be absent and is drawn in below.
        QPixmap picture = window->grab();
        if (QMessageBox* box = modalAlert(); box && window == mainWindow()) {
            // Both positions are on the screen, so their difference is the place in the picture: a
            // window at (100, 80) and an alert at (400, 300) give (300, 220).
            QPoint at = box->geometry().topLeft() - window->geometry().topLeft();
            // The top-left corners at which the whole alert fits. A picture of 900 by 600 and an
            // alert of 300 by 200 allow x from 0 to 599 and y from 0 to 399; an alert at (700, 50)
            // is moved to the middle, (299, 199).
            const QRect inside(QPoint(0, 0), picture.size() - box->size());
            if (!inside.contains(at))
                at = inside.center();
            QPainter painter(&picture);
            painter.drawPixmap(at, box->grab());
        }
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        if (!picture.save(path))
            return problem(QStringLiteral("cannot save %1").arg(path));
        std::fprintf(stderr, "demo tour: saved %s\n", qPrintable(path));
    }

    // One source's whole visit: select the tab, answer the alert if `conflicts`, wait for the
    // comparison, then start the update and follow it with planRun(). `shot` is the start of the
    // picture names, `button` the sidebar button's object name, `label` the name used in messages.
    void planSourceTab(const QString& shot, const QString& button, const QString& label, bool conflicts)
    {
        step(QStringLiteral("the main window"), [this] { return mainWindow() != nullptr; },
             [this, button] { click(mainWindow(), button); });
        if (conflicts) {
            // Must come before the comparison step, which does not become ready while an alert is
            // open.
            step(QStringLiteral("the incompatible add-ons alert"), [] { return modalAlert() != nullptr; },
                 [this, shot] {
                     save(shot + QStringLiteral("-conflicts"));
                     QMessageBox* box = modalAlert();
                     // The button is found by its text, so a changed caption ends in the problem
                     // below and leaves the alert open.
                     for (QAbstractButton* b : box->buttons())
                         if (b->text() == QStringLiteral("更新"))
                             return b->click();
                     problem(QStringLiteral("the alert has no button 更新"));
                 });
        }
        // Compared: the update toggle is enabled again and the count shown.
        step(QStringLiteral("%1: the comparison").arg(label), [this, button] {
            // While another tab is selected, view() is null and so is the toggle. Only the start
            // of the status line is compared, as the count after it varies.
            auto* toggle = visibleChild<QAbstractButton>(view(button), QStringLiteral("btnUpdate"));
            return toggle && toggle->isEnabled() && !modalAlert() && tip(button).startsWith(QStringLiteral("检测到"));
        });
        pause(300);
        step(QStringLiteral("%1: before").arg(label), [] { return true; }, [this, shot, button] {
            // Saved in the same step as the click and ahead of it, so the picture cannot show the
            // run already started.
            save(shot + QStringLiteral("-before"));
            click(view(button), QStringLiteral("btnUpdate"));
        });
        // A file's step, not the removal of incompatible add-ons before them.
        planRun(shot, button, label, {QStringLiteral("正在下载文件"), QStringLiteral("正在解压文件")},
                QStringLiteral("更新完成！"), {QStringLiteral("更新失败！")});
    }

    // A run from its start: a picture while the bar is part full, one at its end.
    void planRun(const QString& shot, const QString& tabButton, const QString& label, const QStringList& runningTips,
                 const QString& doneTip, const QStringList& failedTips)
    {
        // `runningTips` are compared as beginnings, because the line goes on after them; `doneTip`
        // and `failedTips` must match the whole line.
        auto running = [this, tabButton, runningTips] {
            const QString t = tip(tabButton);
            return std::any_of(runningTips.cbegin(), runningTips.cend(), [&](const QString& r) { return t.startsWith(r); });
        };
        // Also ready when the run is already over, so one that was too quick is reported at once
        // instead of using up the step's timeout. A bar at 40 of 100 with a running tip gives the
        // picture; a line already at `doneTip` gives the problem.
        step(QStringLiteral("%1: the progress").arg(label), [this, tabButton, running, doneTip, failedTips] {
            const QString t = tip(tabButton);
            return (running() && partlyFull(visibleChild<QProgressBar>(view(tabButton), QStringLiteral("progress"))))
                   || t == doneTip || failedTips.contains(t);
        }, [this, shot, label, running] {
            if (running())
                save(shot + QStringLiteral("-during"));
            else
                problem(QStringLiteral("%1 ended before its progress could be seen (raise --delay-ms)").arg(label));
        });
        step(QStringLiteral("%1: the end").arg(label), [this, tabButton, doneTip, failedTips] {
            const QString t = tip(tabButton);
            // An alert ends the wait as well. It stays open here, and poll() saves and closes it
            // during the pause that follows.
            return t == doneTip || failedTips.contains(t) || modalAlert();
        }, [this, tabButton, label, doneTip] {
            if (tip(tabButton) != doneTip)
                problem(QStringLiteral("%1 ended with \"%2\"").arg(label, tip(tabButton)));
        });
        pause(400);  // the tip overlay fades in
        step(QStringLiteral("%1: after").arg(label), [] { return true; },
             [this, shot] { save(shot + QStringLiteral("-after")); });
        // Let the overlay go before the next tab.
        pause(2200);
    }

    // The launch's update check finds the newer build the service publishes.
    void planUpdateWindow()
    {
        step(QStringLiteral("the update window"), [] { return visibleTopLevel(QStringLiteral("UpdateWindowController")) != nullptr; },
             [this] {
                 QWidget* w = visibleTopLevel(QStringLiteral("UpdateWindowController"));
                 // Passing the window keeps save() from taking the main window, and no alert is
                 // drawn in, as that is done for the main window only.
                 save(QStringLiteral("0-update-window"), w);
                 w->close();
             });
    }

    // Does not select the tab itself, so it has to be planned after the EUI source tab and before
    // another tab is chosen.
    void planEuiSettings()
    {
        const QString tab = QStringLiteral("tabEui");
        step(QStringLiteral("the EUI settings button"), [this, tab] { return view(tab) != nullptr; },
             [this, tab] { click(view(tab), QStringLiteral("btnSetting")); });
        step(QStringLiteral("the EUI line ping"), [] {
            const QLabel* ping = visibleChild<QLabel>(visibleTopLevel(QStringLiteral("EuiSettingController")), QStringLiteral("ping"));
            // The label is empty or holds the placeholder until the measurement is in; the picture
            // taken later should show a result. The font button is pressed only after that.
            return ping && !ping->text().isEmpty() && ping->text() != QStringLiteral("检测中...");
        }, [this] { click(visibleTopLevel(QStringLiteral("EuiSettingController")), QStringLiteral("btnFonts")); });
        step(QStringLiteral("the EUI font package"), [] {
            QWidget* w = visibleTopLevel(QStringLiteral("EuiSettingController"));
            // Either failure text ends the wait too, so a failed install is reported straight away
            // and not as a timeout.
            return labelShows(w, QStringLiteral("安装成功")) || labelShows(w, QStringLiteral("下载失败"))
                   || labelShows(w, QStringLiteral("解压失败"));
        }, [this] {
            QWidget* w = visibleTopLevel(QStringLiteral("EuiSettingController"));
            // Saved before the outcome is judged, so a failure also leaves a picture.
            save(QStringLiteral("3-eui-settings"), w);
            if (!labelShows(w, QStringLiteral("安装成功")))
                problem(QStringLiteral("the EUI font package was not installed"));
            w->close();
        });
    }

    // The visible row (of that cell class) whose labels show `name`.
    QWidget* row(const QString& tabButton, const char* cellClass, const QString& name) const
    {
        QWidget* v = view(tabButton);
        if (!v)
            return nullptr;
        for (QWidget* w : v->findChildren<QWidget*>()) {
            // The class is compared by name, so the plugin needs no header of the program's cells.
            // The match is exact: a class derived from `cellClass` is not found.
            if (w->isVisible() && qstrcmp(w->metaObject()->className(), cellClass) == 0 && labelShows(w, name))
                return w;
        }
        return nullptr;
    }
    void pressRow(const QString& tabButton, const char* cellClass, const QString& name)
    {
        QWidget* r = row(tabButton, cellClass, name);
        // Takes the first push button in the row whatever its caption, so the row's state decides
        // whether the press installs or removes.
        auto* toggle = r ? r->findChild<QPushButton*>() : nullptr;
        if (!toggle)
            return problem(QStringLiteral("no button in the row of %1").arg(name));
        toggle->click();
    }

    // An install or removal from a row: pressed, waited for (the status line
    // or the tip overlay), a picture once it shows its outcome.
    void planRowAction(const QString& shot, const QString& tabButton, const char* cellClass, const QString& name,
                       const QString& done, const QStringList& failed)
    {
        step(QStringLiteral("the row of %1").arg(name), [this, tabButton, cellClass, name] {
            return row(tabButton, cellClass, name) != nullptr;
        }, [this, tabButton, cellClass, name] { pressRow(tabButton, cellClass, name); });
        step(QStringLiteral("%1: the end").arg(name), [this, tabButton, done, failed] {
            const QString t = tip(tabButton);
            // The outcome may show in the status line or in any visible label of the window, such
            // as the overlay. With an empty `failed` list, a failure shows only as an alert or as
            // the step's timeout.
            return t == done || labelShows(view(tabButton), done) || failed.contains(t) || modalAlert();
        }, [this, tabButton, name, done] {
            if (tip(tabButton) != done && !labelShows(view(tabButton), done))
                problem(QStringLiteral("%1 ended with \"%2\"").arg(name, tip(tabButton)));
        });
        pause(400);
        step(shot, [] { return true; }, [this, shot] { save(shot); });
        // The next row action accepts any label showing its text, so an overlay left from this one
        // could end that wait too early.
        pause(2200);
    }

    // Like the settings, this relies on the EUI tab still being selected.
    void planEuiAddOn()
    {
        planRowAction(QStringLiteral("3-eui-addon-installed"), QStringLiteral("tabEui"), "EuiOtherPluginCell",
                      QString::fromUtf8(demo::kEuiTourAddOn), QStringLiteral("安装成功！"),
                      {QStringLiteral("下载失败！"), QStringLiteral("文件解压失败！")});
    }

    // The install goes through planRun(), as its progress is pictured; the removal needs only its
    // outcome and goes through planRowAction(). Both need the tab selected in the first step.
    void planMogu()
    {
        const QString tab = QStringLiteral("tabMogu");
        // The constants are plain char strings with Chinese characters, so they are decoded as
        // UTF-8 to equal the labels' text.
        const QString name = QString::fromUtf8(demo::kMoguTourName);
        step(QStringLiteral("the main window"), [this] { return mainWindow() != nullptr; },
             [this] { click(mainWindow(), QStringLiteral("tabMogu")); });
        step(QStringLiteral("the Mogu list"), [this, name] { return row(QStringLiteral("tabMogu"), "PluginCell", name); });
        pause(300);
        step(QStringLiteral("Mogu: before"), [] { return true; }, [this, name] {
            save(QStringLiteral("4-mogu-before"));
            pressRow(QStringLiteral("tabMogu"), "PluginCell", name);
        });
        // The end texts are compared whole, so punctuation counts: this success text ends in the
        // ASCII "!", unlike the full-width "！" of the EUI add-on, and the unpacking failure is
        // listed with and without its mark.
        planRun(QStringLiteral("4-mogu"), tab, QStringLiteral("Mogu"), {QStringLiteral("正在下载")}, QStringLiteral("安装成功!"),
                {QStringLiteral("下载失败！"), QStringLiteral("文件解压失败"), QStringLiteral("文件解压失败！")});
        planRowAction(QStringLiteral("4-mogu-removed"), tab, "PluginCell", QString::fromUtf8(demo::kMoguTourRemovalName),
                      QStringLiteral("操作成功"), {});
    }

    void planLocal()
    {
        step(QStringLiteral("the main window"), [this] { return mainWindow() != nullptr; },
             [this] { click(mainWindow(), QStringLiteral("tabLocal")); });
        step(QStringLiteral("the Local listing"), [this] {
            // The table can be visible before its model has rows; waiting for the first row avoids
            // a picture of an empty list.
            const QListView* table = visibleChild<QListView>(view(QStringLiteral("tabLocal")), QStringLiteral("pluginTable"));
            return table && table->model() && table->model()->rowCount() > 0;
        });
        pause(300);
        step(QStringLiteral("Local"), [] { return true; }, [this] { save(QStringLiteral("5-local")); });
    }

    // Does not stop the tour, so one run can report several problems; a single one is enough for
    // exit code 1. It returns nothing, which lets callers leave with `return problem(...)`.
    void problem(const QString& text)
    {
        std::fprintf(stderr, "demo tour: %s\n", qPrintable(text));
        m_failed = true;
    }

    // Completes at most one step per call, so the event loop runs between two steps and the
    // program can react to a click before the next condition is asked.
    void poll()
    {
        if (m_index >= m_steps.size())
            return finish();
        // The reference stays valid while the action runs, because steps are added only in the
        // constructor.
        const Step& s = m_steps.at(m_index);
        if (s.ready()) {
            if (s.act)
                s.act();
            ++m_index;
            m_clock.restart();
            return;
        }
        // Looked at only after `ready` has said no. The remaining steps are dropped, since they
        // build on the state this one should have reached.
        if (m_clock.elapsed() > kStepTimeoutMs) {
            problem(QStringLiteral("gave up waiting for %1").arg(s.what));
            save(QStringLiteral("stuck"));
            return finish();
        }
        // An alert nobody waits for (a failure): its picture, then away with it.
        if (QMessageBox* box = modalAlert(); box && s.what != QStringLiteral("the incompatible add-ons alert")
                                             && !s.what.endsWith(QStringLiteral(": the end"))) {
            problem(QStringLiteral("alert \"%1\": %2").arg(box->text(), box->informativeText()));
            // The step's index in the name keeps alerts of different steps from overwriting each
            // other's pictures, as in alert-7.png.
            save(QStringLiteral("alert-%1").arg(m_index));
            // The step stays the current one and goes on waiting with what is left of its time.
            box->reject();
        }
    }

    void finish()
    {
        // Stopped first, so poll() cannot run again and finish the tour a second time.
        m_timer.stop();
        // An alert still open now counts as a problem even when each step was completed.
        if (QMessageBox* box = modalAlert()) {
            problem(QStringLiteral("alert \"%1\": %2").arg(box->text(), box->informativeText()));
            save(QStringLiteral("alert-end"));
            box->reject();
        }
        std::fprintf(stderr, "demo tour: %s\n", m_failed ? "done, with problems" : "done");
        const int code = m_failed ? 1 : 0;
        // Deferred to the event loop, so the running poll() returns before the program is told to
        // quit.
        QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
    }

    QString m_folder;
    QList<Step> m_steps;
    // The step being waited for; equal to the number of steps once the script is through.
    qsizetype m_index = 0;
    QTimer m_timer;
    // Time since the current step began, measured against kStepTimeoutMs.
    QElapsedTimer m_clock;
    bool m_failed = false;
};

} // namespace

class DemoTourPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "DemoTour.json")
public:
    // Without a matching key or with no picture folder set, no tour is made and the program runs
    // as usual. Otherwise the new object's constructor has already started the timer, and the
    // caller needs to do nothing more to run it.
    QObject* create(const QString& key, const QString&) override
    {
        const QString folder = qEnvironmentVariable("QUILLMOOR_DEMO_SHOTS");
        if (key.compare(QStringLiteral("quillmoordemotour"), Qt::CaseInsensitive) != 0 || folder.isEmpty())
            return nullptr;
        return new Tour(folder);
    }
};

#include "DemoTour.moc"
