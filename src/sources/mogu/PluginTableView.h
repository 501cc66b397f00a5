#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/ModelMapper.h"

class PluginTableView;

// One row of a PluginTableView: a widget that shows its object value. The
// table keeps row widgets only for the rows on screen and hands a widget
// that scrolled away to the next row that comes into view, giving it that
// row's object value; a widget is thus "the row" of one entry only while its
// objectValue() is that entry.
class TableCellView : public QWidget {
    Q_OBJECT
public:
    using Object = std::shared_ptr<platform::JSONModel>;

    explicit TableCellView(QWidget* parent = nullptr);

    const Object& objectValue() const { return m_objectValue; }
    // Subclasses show the object; they call this first.
    virtual void setObjectValue(const Object& object);
    // The row shown, -1 while the widget is not in use.
    int row() const { return m_row; }

private:
    friend class PluginTableView;
    Object m_objectValue;
    int m_row = -1;
};

// What a PluginTableView shows. Asked on the main thread, at reloadData and
// while scrolling.
class PluginTableDataSource {
public:
    virtual ~PluginTableDataSource() = default;
    virtual int numberOfRowsInTableView(PluginTableView* table) = 0;
    virtual TableCellView::Object objectValueForRow(PluginTableView* table, int row) = 0;
    // Asked once per row at every reloadData.
    virtual double heightOfRow(PluginTableView* table, int row) = 0;
};

// A one-column table of row widgets for long lists: only the rows on screen
// have widgets (a few dozen whatever the number of rows), made by the cell
// factory and reused while scrolling. Rows get the Base and AlternateBase
// colours in turn. Main thread only.
class PluginTableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using CellFactory = std::function<TableCellView*(QWidget* parent)>;

    explicit PluginTableView(QWidget* parent = nullptr);
    ~PluginTableView() override;

    // Not owned; clear it before the data source goes.
    void setDataSource(PluginTableDataSource* dataSource);
    void setCellFactory(CellFactory factory);

    // Asks the data source again and gives every row on screen its object
    // value anew.
    void reloadData();

    int numberOfRows() const { return int(m_offsets.size()) - 1; }
    // The row's place in the table's content (y from the first row's top).
    QRect rectOfRow(int row) const;
    // The widget showing the row, or nothing when it is not on screen.
    TableCellView* viewAtRow(int row) const;
    // The widgets on screen, in row order.
    QList<TableCellView*> visibleCells() const;
    // Every row widget made so far (on screen or waiting for reuse).
    int cellCount() const { return int(m_visible.size() + m_pool.size()); }
    void scrollRowToVisible(int row);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollRange();
    // Places widgets for the rows on screen; `refill` gives each its object
    // value again even when it already showed that row.
    void layoutRows(bool refill);
    TableCellView* takeCell();

    PluginTableDataSource* m_dataSource = nullptr;
    CellFactory m_factory;
    std::vector<int> m_offsets{0};  // row tops, plus the total height last
    std::map<int, TableCellView*> m_visible;
    QList<TableCellView*> m_pool;
};
