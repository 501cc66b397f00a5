// Benchmarks of the file-list tabs, run by hand:
//   build/<dir>/bin/tabs_bench [runs] [--only comparison|table|colours|stalls]
// 1. The BigFoot comparison of a 30,000-file list with a 30,000-entry scan on
//    the main thread (target: under 100 ms), with every file up to date and
//    with every file changed (the run then takes 30,000 items).
// 2. The BigFoot add-on table with 2,000 rows: filling the model, the first
//    layout and paint, and repainting while scrolling through all rows.
// 3. A WowBox add-on whose description holds 8,000 and 20,000 colour codes:
//    reading the codes alone, and the stall of showing its row (the model
//    filled, the first layout and paint) and of a repaint afterwards.
// 4. Stalls (the longest gap between ticks of a 1 ms timer on the main
//    thread) of showing large-but-allowed input: an add-on table of 30,000
//    rows from the model's reset to its last row laid out; rows and a
//    category whose name and author are 1 MB long; a status line of a 1 MB
//    path, whole and cut; an alert naming 30,000 failed files, whole and
//    cut; the self-update note of 1 and 8 MB, whole and
//    cut; ticking off and on all of 30,000 add-ons on the
//    ignore list.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "engine/FileAttributes.h"
#include "engine/FileUpdater.h"
#include "platform/ArchiveReader.h"
#include "platform/ShownText.h"
#include "platform/UserDefaults.h"
#include "shell/core/AppDelegate.h"
#include "sources/bigfoot/BigFootFileList.h"
#include "sources/bigfoot/BigfootViewController.h"
#include "sources/common/FileListComparison.h"
#include "sources/common/PluginItemListModel.h"
#include "sources/common/WowBoxPluginItemCell.h"
#include "sources/wowbox/PluginList.h"
#include "sources/wowbox/WowBoxPluginCategoryCell.h"

namespace {

// Both makeList and makeScan count with these two constants, so the list and the folder on disk
// name the same files. makeScan adds two folder entries per add-on, which makes 32,000 scan
// entries for 30,000 listed files.
constexpr int kAddOns = 1000;
constexpr int kFilesPerAddOn = 30;  // 30,000 files
constexpr int kTableRows = 2000;

struct Stats {
    double median = 0;
    double max = 0;
};

// Takes the vector by value, so the sort leaves the caller's order alone. It needs at least one
// time: an empty vector has no middle and no back. With an even count the upper of the two middle
// values is taken, so four times give the one at index 2.
Stats stats(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

QString md5(const QByteArray& content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// The text depends on the two numbers alone, so the checksum makeList works out matches the file
// makeScan writes in another call. Add-on 2, file 5 gives "local x = 205".
QByteArray contentOf(int addOn, int file)
{
    return QStringLiteral("-- add-on %1 file %2\nlocal x = %3\n").arg(addOn).arg(file).arg(addOn * 100 + file).toUtf8();
}

// The list as the XML reader and the model base give it.
std::shared_ptr<BigFootFileList> makeList(bool changed)
{
    QVariantList addOns;
    for (int a = 0; a < kAddOns; ++a) {
        QVariantList files;
        for (int f = 0; f < kFilesPerAddOn; ++f) {
            // makeScan writes the content without the added word, so a changed list disagrees with
            // the disk on the checksum while its paths stay the same.
            const QByteArray content = changed ? contentOf(a, f) + "changed" : contentOf(a, f);
            // The path has a backslash and the checksum is in upper case, while makeScan's keys
            // have forward slashes and toHex gives lower case. The comparison therefore meets both
            // differences in the listed files.
            files.append(QVariantMap{{"path", QStringLiteral("sub\\File%1.lua").arg(f)}, {"checksum", md5(content).toUpper()}});
        }
        addOns.append(QVariantMap{{"name", QStringLiteral("AddOn%1").arg(a)},
                                  {"Title-zhCN", QStringLiteral("插件 %1").arg(a)},
                                  {"Author", QStringLiteral("作者%1").arg(a % 17)},
                                  {"Notes-zhCN", QStringLiteral("这是第 %1 个插件的说明，").arg(a).repeated(1 + a % 6)},
                                  {"File", files}});
    }
    return BaseJSONModel::initWithDictionary<BigFootFileList>(QVariantMap{{"version", "1"}, {"AddOn", addOns}});
}

// A real AddOns folder of 30,000 files and its scan result.
FileAttributesMap makeScan(const QString& addons)
{
    FileAttributesMap scan;
    // Two more than the files: one entry for the add-on's folder and one for its "sub" folder.
    // That is 1,000 x 32 = 32,000 places, so the map need not grow while it is filled.
    scan.reserve(kAddOns * (kFilesPerAddOn + 2));
    for (int a = 0; a < kAddOns; ++a) {
        const QString folder = QStringLiteral("AddOn%1").arg(a);
        // Makes the add-on's folder along with "sub". It has to come before the files, as QFile
        // creates no folders.
        QDir().mkpath(addons + "/" + folder + "/sub");
        // The key is relative to the AddOns folder, the attributes get the full path.
        scan.insert(folder, std::make_shared<FileAttributes>(addons + "/" + folder));
        scan.insert(folder + "/sub", std::make_shared<FileAttributes>(addons + "/" + folder + "/sub"));
        for (int f = 0; f < kFilesPerAddOn; ++f) {
            const QString relative = folder + QStringLiteral("/sub/File%1.lua").arg(f);
            QFile file(addons + "/" + relative);
            file.open(QIODevice::WriteOnly);
            file.write(contentOf(a, f));
            // Closing writes out what QFile still buffers, so the file has its full content on
            // disk before its attributes are made from the path.
            file.close();
            scan.insert(relative, std::make_shared<FileAttributes>(addons + "/" + relative));
        }
    }
    return scan;
}

// Times one comparison per run and gives the median and longest; `found` receives the count of the
// last run. Scan and list are shared by the runs, while the updater, the rule and the comparison
// are made anew each time.
Stats benchComparison(const BigFootFileList& list, const FileAttributesMap& scan, const QString& addons,
                      const QString& work, int runs, int* found)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        // A new updater per pass, because the comparison hands it the items that need an update. A
        // shared one would gather those of the earlier passes as well.
        FileUpdater run;
        tabs::FileListComparison::Rule rule;
        rule.addonsPath = addons;
        rule.workPath = work;
        rule.fileBaseUrl = QUrl("http://127.0.0.1:1/BigFoot/Interface/3.1/Interface/AddOns/");
        rule.suffix = ".z";
        // The one name matches no add-on of makeList, so a lookup costs its search but leaves
        // nothing out. The rule holds this list by reference; both live until the end of the pass.
        QStringList ignored{"NotInTheList"};
        rule.isIgnored = [&ignored](const QString& key) { return ignored.contains(key); };
        QElapsedTimer timer;
        // Started before the comparison is constructed, so work done in its constructor counts as
        // well as the walk.
        timer.start();
        tabs::FileListComparison comparison(scan, run, rule);
        BigfootViewController::walkFileList(list, comparison);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        *found = comparison.foundCount();
    }
    return stats(ms);
}

// An add-on table on screen, its rows drawn by the add-on row, still empty.
struct ShownTable {
    QListView view;
    tabs::PluginItemListModel model;
    ShownTable()
    {
        view.resize(600, 420);
        WowBoxPluginItemCell::setUpTable(&view, &model);
        view.show();
        // Lets the window's show and first paint events run here, so that a caller's clock doesn't
        // include the cost of an empty window.
        QApplication::processEvents();
    }
};

// Turns a list entry into the text of a row. The cast is unchecked: this may be given only to a
// model whose objects are BigFootFileList_AddOnItem. A missing title or author becomes an empty
// string.
tabs::PluginRowContent describeBigFoot(const platform::JSONModel& o)
{
    const auto& item = static_cast<const BigFootFileList_AddOnItem&>(o);
    tabs::PluginRowContent row;
    row.name = item.Title_zhCN.value_or(QString());
    row.author = item.Author.value_or(QString());
    row.descript = item.des();
    row.ignoreKey = item.folderName();
    return row;
}

// The rows are parsed once, outside the clock, and each run shows them in a new table, so that no
// run profits from a layout made by the one before.
void benchTable(int runs)
{
    QVariantList addOns;
    for (int a = 0; a < kTableRows; ++a)
        addOns.append(QVariantMap{{"name", QStringLiteral("AddOn%1").arg(a)},
                                  {"Title-zhCN", QStringLiteral("插件 %1").arg(a)},
                                  {"Author", QStringLiteral("作者%1").arg(a % 17)},
                                  {"Dependencies", a % 3 ? QStringLiteral("BigFoot") : QString()},
                                  {"X-Revision", QString::number(a)},
                                  {"LoadOnDemand", QString::number(a % 2)},
                                  {"Notes-zhCN", QStringLiteral("这是第 %1 个插件的说明，").arg(a).repeated(1 + a % 9)}});
    const auto list = BaseJSONModel::initWithDictionary<BigFootFileList>(QVariantMap{{"AddOn", addOns}});
    QList<tabs::PluginItemListModel::Object> objects;
    // The dictionary above has an "AddOn" key, which this dereference relies on.
    for (const auto& item : *list->AddOn)
        objects.append(item);

    std::vector<double> fill, firstPaint, frames;
    for (int r = 0; r < runs; ++r) {
        ShownTable table;
        QListView& view = table.view;
        tabs::PluginItemListModel& model = table.model;

        QElapsedTimer timer;
        timer.start();
        model.setObjects(objects, &describeBigFoot);
        fill.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        // Forces the layout now. A list view otherwise puts it off to the event loop, which
        // doesn't run between these two clock readings.
        view.doItemsLayout();
        // repaint() draws before it returns; update() would only queue the painting and the clock
        // would miss it.
        view.viewport()->repaint();
        firstPaint.push_back(timer.nsecsElapsed() / 1e6);

        QScrollBar* bar = view.verticalScrollBar();
        // Starts at 0, so each run adds at least one frame and stats gets a filled list. A maximum
        // of 1,000 gives 0, 120 up to 960, nine frames; the rest below a full step is not visited.
        for (int y = 0; y <= bar->maximum(); y += 120) {
            timer.restart();
            bar->setValue(y);
            // Scrolling may draw just the strip that came into view. This draws the whole
            // viewport, so a frame's time doesn't depend on how far it moved.
            view.viewport()->repaint();
            frames.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    const Stats f = stats(fill), p = stats(firstPaint), s = stats(frames);
    std::printf("table, %d rows: fill %.1f ms (median), first layout+paint %.1f ms (median, max %.1f), "
                "scroll frame %.2f ms (median, max %.2f, %zu frames)\n",
                kTableRows, f.median, p.median, p.max, s.median, s.max, frames.size());
}

volatile qsizetype g_sink = 0;  // keeps a result the compiler could drop

// A description of `codes` colour codes, each before two characters.
QString colouredDescription(int codes)
{
    QString text;
    // Twelve characters per code: four of "|cFF", six hex digits and the two characters after
    // them. 8,000 codes make a text of 96,000 characters.
    text.reserve(codes * 12);
    // The product wraps at 32 bits and its low 24 bits are the colour, so neighbouring codes
    // differ and can't be merged into one run: 0 gives 000000 and 1 gives 3779b1. The zero padding
    // keeps each colour at six digits.
    for (int i = 0; i < codes; ++i)
        text += QStringLiteral("|cFF%1红字").arg(uint(i * 2654435761u) & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
    return text;
}

void benchColourCodes(int runs)
{
    for (const int codes : {8000, 20000}) {
        auto item = std::make_shared<PluginList_PluginitemsItem>();
        item->name = QStringLiteral("彩色插件");
        item->foldername = QStringLiteral("Colours");
        item->descript = colouredDescription(codes);
        // Called by the model for the row. `shown` is a local value, so its text and formats can
        // be moved out without touching the add-on.
        auto describe = [](const platform::JSONModel& o) {
            const auto& addOn = static_cast<const PluginList_PluginitemsItem&>(o);
            tabs::PluginRowContent row;
            row.name = addOn.name.value_or(QString());
            AttributedText shown = addOn.displayDescript();
            row.descript = std::move(shown.string);
            row.descriptFormats = std::move(shown.formats);
            row.ignoreKey = addOn.foldername;
            return row;
        };
        std::vector<double> parse, show, repaint;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer timer;
            timer.start();
            // Reads the codes alone, with no view involved. The row below goes through
            // displayDescript instead, whose cost is part of the `show` time.
            const AttributedText attributed = item->attributedDescript();
            parse.push_back(timer.nsecsElapsed() / 1e6);

            ShownTable table;
            // Restarted after the table is built, which leaves the making of the window out of the
            // time.
            timer.restart();
            table.model.setObjects({item}, describe);
            table.view.doItemsLayout();
            table.view.viewport()->repaint();
            show.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            // The row is laid out and painted by now, so this is the price of each later paint and
            // not of the first.
            table.view.viewport()->repaint();
            repaint.push_back(timer.nsecsElapsed() / 1e6);
            g_sink = attributed.string.size();
        }
        const Stats p = stats(parse), s = stats(show), f = stats(repaint);
        std::printf("description with %d colour codes: codes read %.1f ms, row shown %.1f ms (median, max %.1f), "
                    "repaint %.2f ms (median)\n",
                    codes, p.median, s.median, s.max, f.median);
    }
}

// The longest main-thread stall while `work` runs from the event loop and
// the loop then runs until `done` (or 60 s): the largest gap between the
// ticks of a 1 ms timer, and the whole time.
struct Stall {
    double longest = 0;
    double total = 0;
};

// While `work` holds the main thread no tick can arrive, so the next one comes late by that time.
// If the last tick was at 10 ms and the work keeps the thread until 260 ms, the gap recorded is
// 250 ms. `done` is asked from the same thread between batches of events, so it may look at
// widgets.
Stall measureStall(const std::function<void()>& work, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    Stall stall;
    QTimer ticks;
    // The default coarse timer may be off by some per cent to save wake-ups; the gaps need ticks
    // as regular as the system can give.
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        stall.longest = std::max(stall.longest, (now - last) / 1e6);
        last = now;
    });
    ticks.start(1);
    QApplication::processEvents();
    // The zero point of the total comes after the pending events have run, so they are not charged
    // to the work.
    last = clock.nsecsElapsed();
    const qint64 start = last;
    // Posted rather than called, so the work runs as an event handler, as it would after a click.
    QTimer::singleShot(0, [&] { work(); });
    QApplication::processEvents();
    // The 5 ms only limit how long further events are taken up; a handler already running isn't
    // interrupted. After 60 s the loop gives up and the times so far are returned, so a total near
    // 60,000 ms means `done` was not reached.
    while (!done() && clock.nsecsElapsed() - start < 60'000'000'000LL)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 now = clock.nsecsElapsed();
    // The work may finish and make `done` true before another tick arrives. Without this last gap
    // such a stall would be missed.
    stall.longest = std::max(stall.longest, (now - last) / 1e6);
    stall.total = (now - start) / 1e6;
    return stall;
}

// An empty name or author stands for a numbered one per row; a given one is repeated in all rows.
QList<tabs::PluginItemListModel::Object> bigFootRows(int rows, const QString& name, const QString& author)
{
    QVariantList addOns;
    for (int a = 0; a < rows; ++a)
        addOns.append(QVariantMap{{"name", QStringLiteral("AddOn%1").arg(a)},
                                  {"Title-zhCN", name.isEmpty() ? QStringLiteral("插件 %1").arg(a) : name},
                                  {"Author", author.isEmpty() ? QStringLiteral("作者%1").arg(a % 17) : author},
                                  {"Notes-zhCN", QStringLiteral("这是第 %1 个插件的说明，").arg(a).repeated(1 + a % 9)}});
    const auto list = BaseJSONModel::initWithDictionary<BigFootFileList>(QVariantMap{{"AddOn", addOns}});
    QList<tabs::PluginItemListModel::Object> objects;
    for (const auto& item : *list->AddOn)
        objects.append(item);
    return objects;
}

// Each case has a block of its own, so its widgets are destroyed before the next is timed. Unlike
// the other benchmarks, these run once and take no run count.
void benchStalls()
{
    const int kRows = 30000;
    {
        const auto objects = bigFootRows(kRows, {}, {});
        ShownTable table;
        // Only the filling is done here; the layout is left to the event loop, to see whether it
        // comes in pieces. The last row having a rectangle with some height marks the end.
        const Stall s = measureStall([&] { table.model.setObjects(objects, &describeBigFoot); },
                                     [&] {
                                         const QRect last = table.view.visualRect(table.model.index(kRows - 1));
                                         return last.isValid() && last.height() > 0;
                                     });
        std::printf("table of %d rows shown: longest stall %.1f ms, all rows laid out in %.1f ms\n", kRows,
                    s.longest, s.total);
    }
    {
        // 1,048,576 UTF-16 units, which take 2 MiB in memory. The rows get this one string as both
        // name and author.
        const QString huge(1 << 20, QChar(0x540D));
        const auto objects = bigFootRows(20, huge, huge);
        ShownTable table;
        bool painted = false;
        // Here the layout and paint are forced inside the work, so the stall covers the whole way
        // to a visible table. `painted` ends the wait as soon as the work has run.
        const Stall s = measureStall(
            [&] {
                table.model.setObjects(objects, &describeBigFoot);
                table.view.doItemsLayout();
                table.view.viewport()->repaint();
                painted = true;
            },
            [&] { return painted; });
        QElapsedTimer timer;
        timer.start();
        table.view.viewport()->repaint();
        std::printf("20 rows with a 1 MB name and author: shown with a longest stall of %.1f ms, repaint %.1f ms\n",
                    s.longest, timer.nsecsElapsed() / 1e6);

        QListView categories;
        categories.resize(200, 420);
        PluginCategoryListModel categoryRows;
        WowBoxPluginCategoryCell::setUpTable(&categories, &categoryRows);
        categories.show();
        QApplication::processEvents();
        QList<PluginCategoryListModel::Category> list;
        for (int i = 0; i < 20; ++i) {
            // An object per row, but the name is shared: QString copies refer to one buffer until
            // changed, so the 20 categories don't need 20 such texts.
            auto category = std::make_shared<PluginList_PluginsItem>();
            category->name = huge;
            list.append(category);
        }
        // Still true from the rows above; left so, measureStall would take the work for finished
        // at its first check.
        painted = false;
        const Stall c = measureStall(
            [&] {
                categoryRows.setCategories(list);
                categories.doItemsLayout();
                categories.viewport()->repaint();
                painted = true;
            },
            [&] { return painted; });
        std::printf("20 categories with a 1 MB name: shown with a longest stall of %.1f ms\n", c.longest);
    }
    {
        // The status line during a run: "正在下载文件 <path>", a path of 1 MB.
        QWidget window;
        window.resize(700, 60);
        QLabel label(&window);
        // Keeps QLabel from testing the text for markup, which it does by default.
        label.setTextFormat(Qt::PlainText);
        label.resize(680, 30);
        window.show();
        QApplication::processEvents();
        // Five characters repeated 200,000 times, so the path is 1,000,000 characters long.
        const QString full = QStringLiteral("正在下载文件 ") + QStringLiteral("Deep/").repeated(200000);
        for (const bool cut : {false, true}) {
            QElapsedTimer timer;
            timer.start();
            // The cutting happens inside the clock, so the cut time includes the cost of making
            // the shorter text.
            label.setText(cut ? platform::elidedText(full) : full);
            label.repaint();
            std::printf("status line of a 1 MB path%s: set and painted in %.1f ms\n", cut ? ", cut" : "",
                        timer.nsecsElapsed() / 1e6);
            // Emptied and drawn after the time has been printed, so both passes start from the
            // same blank label.
            label.setText(QString());
            label.repaint();
        }
    }
    {
        // The update failure alert of a run in which 30,000 files failed.
        QStringList failed;
        for (int i = 0; i < 30000; ++i)
            failed.append(QStringLiteral("AddOn%1/sub/File%1.lua 文件下载失败! ").arg(i));
        for (const bool cut : {false, true}) {
            // A new box per pass, so the cut text doesn't inherit the size that the whole text
            // gave the box.
            QMessageBox box;
            box.setTextFormat(Qt::PlainText);
            box.setText(QStringLiteral("提示"));
            QElapsedTimer timer;
            timer.start();
            box.setInformativeText(QStringLiteral("更新中遇到以下错误:\n")
                                   + (cut ? platform::listedNames(failed) : failed.join(QLatin1Char('\n'))));
            // show() returns at once, while exec() would wait for someone to close the alert. The
            // height printed below tells how far the text stretches the box.
            box.show();
            box.repaint();
            std::printf("alert naming 30,000 failed files%s: shown in %.1f ms, %d px high\n", cut ? ", cut" : "",
                        timer.nsecsElapsed() / 1e6, box.height());
        }
    }
    {
        // The self-update window's note: a plain-text view of a long note.
        QPlainTextEdit note;
        note.setReadOnly(true);
        note.resize(400, 200);
        note.show();
        QApplication::processEvents();
        for (const int mb : {1, 8}) {
            // A line has 12 x 5 characters and a line break, 61 in all. With 10,000 lines per step
            // that is 610,000 characters for 1 and 4,880,000 for 8.
            const QString text = (QStringLiteral("更新说明 ").repeated(12) + QLatin1Char('\n')).repeated(mb * 10000);
            for (const bool cut : {false, true}) {
                QElapsedTimer timer;
                timer.start();
                // The note is cut at a limit of its own, the status line above at the function's
                // default. The view is kept between passes, so a later pass also pays for dropping
                // the text before it.
                note.setPlainText(cut ? platform::elidedText(text, platform::kMaxShownNoteChars) : text);
                note.repaint();
                std::printf("update note of %d MB%s: set and painted in %.1f ms\n", mb, cut ? ", cut" : "",
                            timer.nsecsElapsed() / 1e6);
            }
        }
    }
    {
        // Declared before the delegate, so the folder is removed after the delegate is gone. The
        // path is set before the delegate is made, which keeps the user's own settings out of the
        // run.
        QTemporaryDir store;
        platform::UserDefaults::setStorePath(store.filePath("defaults.json"));
        AppDelegate delegate;
        QStringList names;
        for (int i = 0; i < kRows; ++i)
            names.append(QStringLiteral("AddOn%1").arg(i));
        QElapsedTimer timer;
        timer.start();
        // The names go in as one call, as when a whole table is ticked at once, and not one by
        // one.
        delegate.addIgnorePlugins(names);
        const double added = timer.nsecsElapsed() / 1e6;
        timer.restart();
        // Counting uses the answers, so the lookups can't be dropped. The time printed is that of
        // all 30,000 together.
        int ignored = 0;
        for (const QString& name : names)
            ignored += delegate.isPluginIgnore(name) ? 1 : 0;
        const double looked = timer.nsecsElapsed() / 1e6;
        timer.restart();
        delegate.removeIgnorePlugins(names);
        const double removed = timer.nsecsElapsed() / 1e6;
        std::printf("ignore list of %d add-ons: all ticked off %.1f ms, each looked up %.1f ms (%d), all ticked on "
                    "%.1f ms\n",
                    kRows, added, looked, ignored, removed);
    }
}

} // namespace

int main(int argc, char** argv)
{
    platform::useUtf8CharacterType();
    // Must come before QApplication, which picks its platform when constructed. "offscreen" lets
    // the benchmark run without a display; a platform already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int runs = 7;
    QString only;
    // QApplication has already taken its own options out of argc and argv. "3 --only table" gives
    // three runs and one benchmark. Text that is no number reads as 0 and is raised to 1, so stats
    // always has a time to work on.
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--only" && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[++i]);
        else
            runs = std::max(1, atoi(argv[i]));
    }
    // With no name given everything runs; a name that matches none runs nothing.
    auto wanted = [&only](const char* name) { return only.isEmpty() || only == QLatin1String(name); };

    if (wanted("comparison")) {
        // The folder with its 30,000 files is deleted at the end of this block, before the other
        // benchmarks start.
        QTemporaryDir dir;
        const QString addons = dir.filePath("Game/Interface/AddOns");
        const QString work = dir.filePath("cache/BigFoot");
        QElapsedTimer setup;
        setup.start();
        const FileAttributesMap scan = makeScan(addons);
        const auto same = makeList(false);
        const auto changed = makeList(true);
        std::printf("setup: %d files scanned, lists built in %.1f s\n", int(scan.size()), setup.elapsed() / 1000.0);

        int found = 0;
        Stats s = benchComparison(*same, scan, addons, work, runs, &found);
        std::printf("comparison, 30,000 listed x %d scanned, all up to date: %.1f ms (median, max %.1f), %d found\n",
                    int(scan.size()), s.median, s.max, found);
        s = benchComparison(*changed, scan, addons, work, runs, &found);
        std::printf("comparison, 30,000 listed x %d scanned, all changed:    %.1f ms (median, max %.1f), %d found\n",
                    int(scan.size()), s.median, s.max, found);
    }

    // Half the runs, since each one builds a window and scrolls through the table: 7 become 3, and
    // 1 would become 0 without the lower bound.
    if (wanted("table"))
        benchTable(std::max(1, runs / 2));
    if (wanted("colours"))
        benchColourCodes(std::max(1, runs / 2));
    if (wanted("stalls"))
        benchStalls();
    return 0;
}
