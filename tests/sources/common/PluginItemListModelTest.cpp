/*
 * Puts PluginItemListModel under a real QListView to check what its rows cost and what they show.
 * The tests hand setObjects a list of Text objects and a describing callback that counts its
 * calls, so a row answered from store can be told from one described again. The view is wired by
 * setUpTable and shown before the objects go in, so layout and painting run against a live table.
 * The capping of a text and its format ranges is also checked directly, without a view.
 */
#include <QCoreApplication>
#include <QListView>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "platform/ShownText.h"
#include "sources/common/PluginItemListModel.h"
#include "sources/common/WowBoxPluginItemCell.h"

namespace {

// The describing callbacks turn a JSONModel into this type with static_cast, which checks nothing,
// so their lists may hold nothing but Text.
struct Text : platform::JSONModel {
    explicit Text(QString d) : descript(std::move(d)) {}
    QString descript;
};

// A table on screen whose rows show the objects' texts, counting how often
// a row is described.
struct ShownRows {
    int described = 0;
    tabs::PluginItemListModel model;
    QListView view;
    // The callback keeps this, so the struct must stay at one address while the model may ask for
    // rows. The view is declared after the model and so is destroyed before it.
    explicit ShownRows(const QList<tabs::PluginItemListModel::Object>& objects)
    {
        view.resize(600, 300);
        WowBoxPluginItemCell::setUpTable(&view, &model);
        view.show();
        model.setObjects(objects, [this](const platform::JSONModel& object) {
            ++described;
            tabs::PluginRowContent row;
            row.descript = static_cast<const Text&>(object).descript;
            return row;
        });
    }
};

} // namespace

// A description is read from its source once per row however often the
// table lays out, draws and scrolls, and a long one is cut to what a row shows.
TEST(PluginItemListModel, DescribesEachRowOnceAndShowsItCapped)
{
    // Six characters 2000 times make 12000, far beyond the caps; row 3 alone carries them.
    const QString longText = QStringLiteral("很长的说明 ").repeated(2000);
    QList<tabs::PluginItemListModel::Object> objects;
    for (int i = 0; i < 30; ++i)
        objects.append(std::make_shared<Text>(i == 3 ? longText : QStringLiteral("说明 %1").arg(i)));
    int described = 0;
    tabs::PluginItemListModel model;
    QListView view;
    view.resize(600, 300);
    WowBoxPluginItemCell::setUpTable(&view, &model);
    view.show();
    model.setObjects(objects, [&](const platform::JSONModel& object) {
        ++described;
        tabs::PluginRowContent row;
        row.descript = static_cast<const Text&>(object).descript;
        row.name = row.author = row.descript;  // long on row 3 as well
        // Every other row in colour, as WowBox rows are.
        if (described % 2) {
            // The counter was raised just above, so the 1st, 3rd, 5th call and so on get a format.
            QTextLayout::FormatRange all;
            all.start = 0;
            all.length = int(row.descript.size());
            all.format.setForeground(Qt::red);
            row.descriptFormats = {all};
        }
        return row;
    });
    for (int pass = 0; pass < 3; ++pass) {
        view.doItemsLayout();
        for (int y = 0; y <= view.verticalScrollBar()->maximum(); y += 100) {
            view.verticalScrollBar()->setValue(y);
            view.viewport()->repaint();
        }
        // Questions put straight to the model, outside painting, must not describe a row again
        // either.
        for (int row = 0; row < model.rowCount(); ++row) {
            model.data(model.index(row));
            model.checkStateAt(row);
            model.heightAt(row);
        }
    }
    EXPECT_EQ(described, 30);

    const tabs::PluginRowContent* cut = model.contentAt(3);
    ASSERT_TRUE(cut);
    // The one character above the cap is the ellipsis.
    EXPECT_EQ(cut->descript.size(), tabs::kMaxShownDescriptChars + 1);
    EXPECT_TRUE(cut->descript.startsWith(longText.left(tabs::kMaxShownDescriptChars)));
    EXPECT_TRUE(cut->descript.endsWith(QChar(0x2026)));
    EXPECT_FLOAT_EQ(model.heightAt(3), tabs::describedRowHeight(cut->descript));
    // The name line is laid out whole at every paint: cut too.
    EXPECT_EQ(cut->name, longText.left(platform::kMaxShownLineChars) + QChar(0x2026));
    EXPECT_EQ(cut->author, cut->name);
    EXPECT_EQ(model.data(model.index(3)).toString(), cut->name);
    EXPECT_EQ(model.contentAt(4)->descript, QStringLiteral("说明 4"));
    // Thirty rows are 0 to 29, so 30 is the first index past the end and gives null.
    EXPECT_FALSE(model.contentAt(30));
}

TEST(PluginItemListModel, CapKeepsFormatsInsideTheText)
{
    struct Case {
        const char* what;
        QString text;
        QList<std::pair<int, int>> ranges;  // start, length
        QString shown;
        QList<std::pair<int, int>> shownRanges;
    } cases[] = {
        {"within the caps", "abc", {{0, 1}, {1, 2}}, "abc", {{0, 1}, {1, 2}}},
        {"cut inside a range", QString(1200, 'x'), {{0, 600}, {600, 600}}, QString(1000, 'x') + QChar(0x2026),
         {{0, 600}, {600, 401}}},
        {"ranges after the cut dropped", QString(1200, 'x'), {{0, 1000}, {1000, 200}},
         QString(1000, 'x') + QChar(0x2026), {{0, 1001}}},
        {"cut at the 20th line end", QStringLiteral("a\n").repeated(30), {}, QStringLiteral("a\n").repeated(19) + "a" + QChar(0x2026), {}},
        {"never half a character", QString(999, 'x') + QStringLiteral("😀😀"), {}, QString(999, 'x') + QChar(0x2026), {}},
    };
    // The line cap can act long before the character cap: 30 lines of "a" keep 19 whole lines, the
    // 20th without its newline and the ellipsis, 40 characters in all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString text = c.text;
        QList<QTextLayout::FormatRange> formats;
        for (const auto& [start, length] : c.ranges)
            formats.append({start, length, QTextCharFormat()});
        // Text and formats are changed in place. In the second case 1000 characters and the
        // ellipsis make 1001, so the range starting at 600 shrinks from 600 to 401. In the emoji
        // case the first pair of UTF-16 units would straddle the cap, so the cut falls back to
        // 999.
        tabs::capShownDescript(text, formats);
        EXPECT_EQ(text, c.shown);
        QList<std::pair<int, int>> shownRanges;
        for (const QTextLayout::FormatRange& range : formats)
            shownRanges.append({range.start, range.length});
        EXPECT_EQ(shownRanges, c.shownRanges);
    }
}

// Measuring a row takes tens of microseconds: a table of tens of thousands
// of rows is laid out a batch per event-loop pass, not all in one.
TEST(PluginItemListModel, LargeTablesAreLaidOutABatchAtATime)
{
    constexpr int kRows = 3000;
    QList<tabs::PluginItemListModel::Object> objects;
    for (int i = 0; i < kRows; ++i)
        objects.append(std::make_shared<Text>(QStringLiteral("说明 %1").arg(i)));
    ShownRows shown(objects);
    const int& described = shown.described;
    QListView& view = shown.view;
    tabs::PluginItemListModel& model = shown.model;
    view.doItemsLayout();
    // The first layout must describe something, yet at most 300 of the 3000 rows.
    EXPECT_GT(described, 0);
    EXPECT_LE(described, kRows / 10);
    const QModelIndex last = model.index(kRows - 1);
    // visualRect stays invalid until the last row is laid out, which marks the end of the batches.
    // The limit of 1000 passes ends the loop if layout stalls.
    for (int pass = 0; pass < 1000 && !view.visualRect(last).isValid(); ++pass)
        QCoreApplication::processEvents();
    EXPECT_TRUE(view.visualRect(last).isValid());
    EXPECT_EQ(described, kRows);
}
