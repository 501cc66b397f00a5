/*
 * Checks the plugin table and its row widget without the tab around them. The table asks a data
 * source for the row count, height and object, and shows the rows in a small set of reused cells,
 * so the tests scroll and reload it and compare the visible cells with the entries behind them.
 * The cell tests click the toggle with different delegates attached and look at which requests
 * arrive.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWheelEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "sources/common/EuiCellDelegate.h"
#include "sources/mogu/MoGuPluginList.h"
#include "sources/mogu/PluginCell.h"
#include "sources/mogu/PluginTableView.h"

namespace {

class Rows : public PluginTableDataSource {
public:
    explicit Rows(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto entry = std::make_shared<MoGuPluginList_PItem>();
            entry->Name = QStringLiteral("插件 %1").arg(i);
            entry->Ver = QStringLiteral("1.%1").arg(i);
            // Rows 0, 3, 6 and so on are installed, so a widget reused for another row often has
            // to change its toggle and title as well as its texts.
            entry->installed = i % 3 == 0;
            entries.append(entry);
        }
    }
    int numberOfRowsInTableView(PluginTableView*) override { return int(entries.size()); }
    TableCellView::Object objectValueForRow(PluginTableView*, int row) override { return entries.at(row); }
    double heightOfRow(PluginTableView*, int) override { return 60; }

    QList<std::shared_ptr<MoGuPluginList_PItem>> entries;
};

// The rows on screen show their own entries, in order, and tile the viewport.
void expectRowsShowTheirEntries(PluginTableView& table, const Rows& rows)
{
    const QList<TableCellView*> cells = table.visibleCells();
    // An empty table would pass the loop below without checking anything.
    ASSERT_FALSE(cells.isEmpty());
    for (TableCellView* view : cells) {
        auto* cell = qobject_cast<PluginCell*>(view);
        ASSERT_TRUE(cell);
        const auto& entry = rows.entries.at(cell->row());
        EXPECT_EQ(cell->objectValue(), entry);
        EXPECT_EQ(cell->name()->text(), *entry->Name);
        EXPECT_EQ(cell->ver()->text(), *entry->Ver);
        EXPECT_EQ(cell->button()->isChecked(), entry->installed);
        EXPECT_EQ(cell->button()->text(), entry->installed ? PluginCell::kRemoveTitle : PluginCell::kInstallTitle);
        // Row 7 with the bar at 250 has its top at 7 * 60 - 250 = 170. A row cut by the upper edge
        // has a negative top.
        EXPECT_EQ(cell->geometry().top(), cell->row() * 60 - table.verticalScrollBar()->value());
        EXPECT_EQ(cell->height(), 60);
    }
}

TEST(PluginTableView, LongListKeepsWidgetsForTheRowsOnScreenOnly)
{
    // Declared before the table, which is given its address, so it is destroyed after the table.
    Rows rows(2000);
    PluginTableView table;
    table.setCellFactory([](QWidget* parent) { return new PluginCell(parent); });
    table.setDataSource(&rows);
    table.resize(500, 400);
    table.show();

    QElapsedTimer timer;
    timer.start();
    table.reloadData();
    EXPECT_EQ(table.numberOfRows(), 2000);
    // The bar counts pixels, not rows: 120000 less the height of the viewport.
    EXPECT_EQ(table.verticalScrollBar()->maximum(), 2000 * 60 - table.viewport()->height());
    expectRowsShowTheirEntries(table, rows);
    const int made = table.cellCount();
    // That is 6 + 2 = 8: at an uneven offset, 400 pixels can touch six whole rows and a part of
    // one at either end.
    EXPECT_LE(made, 400 / 60 + 2);

    // Scrolling through the whole list reuses those widgets.
    for (int y = 0; y <= table.verticalScrollBar()->maximum(); y += 250)
        table.verticalScrollBar()->setValue(y);
    // Steps of 250 need not land on the maximum, so the last position is set directly.
    table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());
    expectRowsShowTheirEntries(table, rows);
    EXPECT_TRUE(table.viewAtRow(1999));
    EXPECT_FALSE(table.viewAtRow(0));
    // At the top the first row is aligned with the edge; an uneven offset can bring one more row
    // into view, hence one more widget.
    EXPECT_LE(table.cellCount(), made + 1);
    EXPECT_LT(timer.elapsed(), 3000);

    // The wheel scrolls the table (over a row too: the rows pass it on).
    table.verticalScrollBar()->setValue(0);
    TableCellView* first = table.viewAtRow(0);
    ASSERT_TRUE(first);
    // An angle delta of -120 is one notch of a usual wheel, turned to scroll down.
    QWheelEvent wheel(QPointF(10, 10), first->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(table.viewport(), &wheel);
    EXPECT_GT(table.verticalScrollBar()->value(), 0);
    expectRowsShowTheirEntries(table, rows);

    table.scrollRowToVisible(1000);
    ASSERT_TRUE(table.viewAtRow(1000));
    expectRowsShowTheirEntries(table, rows);

    // A reload with fewer rows gives every row on screen its object anew.
    rows.entries = rows.entries.mid(10, 3);
    // The first entry left is the old number 10, not installed since 10 % 3 is 1. Flipping it
    // changes an object the table may already have shown, so the reload has to read its state
    // again.
    rows.entries[0]->installed = !rows.entries[0]->installed;
    table.reloadData();
    // Three rows take 180 pixels and fit the viewport, so nothing is left to scroll.
    EXPECT_EQ(table.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(table.visibleCells().size(), 3);
    expectRowsShowTheirEntries(table, rows);

    rows.entries.clear();
    table.reloadData();
    EXPECT_TRUE(table.visibleCells().isEmpty());
}

// Owners that answer one operation each, and both.
class InstallOnly : public QObject, public InstallItemResponder {
public:
    void onInstallItem(const std::shared_ptr<platform::JSONModel>& item, QWidget* sender) override
    {
        installs.append({item, sender});
    }
    // The sender is kept to show that the cell passes itself, not its button.
    QList<QPair<std::shared_ptr<platform::JSONModel>, QWidget*>> installs;
};

class Both : public QObject, public EuiCellDelegate {
public:
    void onInstallItem(const std::shared_ptr<platform::JSONModel>&, QWidget*) override { ++installs; }
    void onRemoveItem(const std::shared_ptr<platform::JSONModel>&, QWidget*) override { ++removes; }
    int installs = 0;
    int removes = 0;
};

TEST(PluginCell, ToggleAsksTheDelegateOnlyForWhatItAnswers)
{
    auto entry = std::make_shared<MoGuPluginList_PItem>();
    entry->Name = QStringLiteral("Foo");
    entry->Ver = QStringLiteral("2.0");
    PluginCell cell;
    cell.setObjectValue(entry);
    EXPECT_FALSE(cell.button()->isChecked());
    EXPECT_TRUE(cell.button()->isEnabled());

    // Without a delegate the toggle only flips.
    QTest::mouseClick(cell.button(), Qt::LeftButton);
    EXPECT_TRUE(cell.button()->isChecked());
    // Puts the toggle back to off, so that the next click is a request to install.
    cell.button()->setChecked(false);

    InstallOnly installOnly;
    cell.setDelegate(&installOnly);
    QTest::mouseClick(cell.button(), Qt::LeftButton);
    ASSERT_EQ(installOnly.installs.size(), 1);
    EXPECT_EQ(installOnly.installs[0].first, entry);
    EXPECT_EQ(installOnly.installs[0].second, &cell);
    EXPECT_EQ(cell.button()->text(), PluginCell::kRemoveTitle);
    // Off: this delegate does not answer removals.
    QTest::mouseClick(cell.button(), Qt::LeftButton);
    EXPECT_EQ(installOnly.installs.size(), 1);
    EXPECT_EQ(cell.button()->text(), PluginCell::kInstallTitle);

    Both both;
    cell.setDelegate(&both);
    QTest::mouseClick(cell.button(), Qt::LeftButton);
    QTest::mouseClick(cell.button(), Qt::LeftButton);
    EXPECT_EQ(both.installs, 1);
    EXPECT_EQ(both.removes, 1);

    // A delegate that is gone is not called.
    {
        // This object implements neither operation, so the click only flips the toggle. Once the
        // block destroys it, delegate() has to read as null.
        QObject plain;
        cell.setDelegate(&plain);
        QTest::mouseClick(cell.button(), Qt::LeftButton);
    }
    EXPECT_EQ(cell.delegate(), nullptr);
    QTest::mouseClick(cell.button(), Qt::LeftButton);

    // Setting an installed entry turns the toggle on without asking anyone.
    cell.setDelegate(&both);
    // The clicks so far have left the toggle off, so it is the new object value that turns it on.
    entry->installed = true;
    cell.setObjectValue(entry);
    EXPECT_TRUE(cell.button()->isChecked());
    EXPECT_EQ(both.installs, 1);
}

} // namespace
