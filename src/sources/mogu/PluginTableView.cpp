/*
 * Shows a long list with widgets for the visible rows only. reloadData asks the data source for
 * the row count and heights and turns them into running offsets, from which the scroll range, row
 * rectangles and visible band are all computed. layoutRows then moves widgets between m_visible
 * and m_pool and places them; scrolling and resizing go through it too, but fill only rows that
 * have just come into view.
 */
#include "sources/mogu/PluginTableView.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

TableCellView::TableCellView(QWidget* parent) : QWidget(parent) {}

void TableCellView::setObjectValue(const Object& object)
{
    m_objectValue = object;
}

PluginTableView::PluginTableView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(20);
}

PluginTableView::~PluginTableView() = default;

void PluginTableView::setDataSource(PluginTableDataSource* dataSource)
{
    // Nothing is asked here: the offsets stay those of the last reloadData, so a reload must
    // follow for the new source's rows to count.
    m_dataSource = dataSource;
}

void PluginTableView::setCellFactory(CellFactory factory)
{
    m_factory = std::move(factory);
}

void PluginTableView::reloadData()
{
    const int rows = m_dataSource ? std::max(0, m_dataSource->numberOfRowsInTableView(this)) : 0;
    // There is one more offset than rows, so back() is the total height and is valid even for an
    // empty table. Three rows of 60 give 0, 60, 120, 180.
    m_offsets.assign(size_t(rows) + 1, 0);
    for (int row = 0; row < rows; ++row) {
        const double height = m_dataSource->heightOfRow(this, row);
        // Fractions round up, so 59.2 becomes 60; a negative, infinite or NaN height becomes 0,
        // which keeps the offsets from ever decreasing, as the binary searches in layoutRows need.
        const int h = std::isfinite(height) && height > 0 ? int(std::ceil(height)) : 0;
        m_offsets[size_t(row) + 1] = m_offsets[size_t(row)] + h;
    }
    // The offsets must be complete by now: a shrinking range can clamp the scroll value, which
    // lays rows out at once through scrollContentsBy.
    updateScrollRange();
    layoutRows(true);
}

QRect PluginTableView::rectOfRow(int row) const
{
    if (row < 0 || row >= numberOfRows())
        return QRect();
    const int top = m_offsets[size_t(row)];
    return QRect(0, top, viewport()->width(), m_offsets[size_t(row) + 1] - top);
}

TableCellView* PluginTableView::viewAtRow(int row) const
{
    const auto it = m_visible.find(row);
    return it == m_visible.end() ? nullptr : it->second;
}

QList<TableCellView*> PluginTableView::visibleCells() const
{
    QList<TableCellView*> cells;
    cells.reserve(qsizetype(m_visible.size()));
    for (const auto& [row, cell] : m_visible)
        cells.append(cell);
    return cells;
}

void PluginTableView::scrollRowToVisible(int row)
{
    const QRect rect = rectOfRow(row);
    if (rect.isNull())
        return;
    QScrollBar* bar = verticalScrollBar();
    // Scrolls only as far as needed: a row above the view lands at its top edge, one below at its
    // bottom edge, and one already in full view moves nothing.
    if (rect.top() < bar->value())
        bar->setValue(rect.top());
    else if (rect.bottom() + 1 > bar->value() + viewport()->height())
        bar->setValue(rect.bottom() + 1 - viewport()->height());
}

QSize PluginTableView::sizeHint() const
{
    return QSize(480, 360);
}

void PluginTableView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    layoutRows(false);
}

void PluginTableView::scrollContentsBy(int, int)
{
    // The scroll bar already holds its new value, so rows are placed from that and the deltas are
    // not needed.
    layoutRows(false);
}

void PluginTableView::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    const int viewHeight = viewport()->height();
    bar->setPageStep(std::max(1, viewHeight));
    bar->setRange(0, std::max(0, m_offsets.back() - viewHeight));
}

TableCellView* PluginTableView::takeCell()
{
    if (!m_pool.isEmpty())
        return m_pool.takeLast();
    if (!m_factory)
        return nullptr;
    TableCellView* cell = m_factory(viewport());
    if (cell) {
        // The viewport owns every row widget and deletes it with itself; m_visible and m_pool hold
        // plain pointers.
        cell->setParent(viewport());
        cell->setAutoFillBackground(true);
    }
    return cell;
}

void PluginTableView::layoutRows(bool refill)
{
    const int rows = numberOfRows();
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const int width = viewport()->width();

    // Rows [first, last) meet the visible band.
    int first = 0;
    int last = 0;
    if (rows > 0 && bottom > top) {
        // With offsets 0, 60, 120, 180 and a band from 60 to 130, upper_bound gives index 2, so
        // first is 1, and lower_bound gives last as 3: rows 1 and 2 are shown, while row 0, ending
        // exactly at 60, is not.
        first = int(std::upper_bound(m_offsets.begin(), m_offsets.end(), top) - m_offsets.begin()) - 1;
        first = std::clamp(first, 0, rows - 1);
        last = int(std::lower_bound(m_offsets.begin(), m_offsets.end(), bottom) - m_offsets.begin());
        last = std::clamp(last, first + 1, rows);
    }

    // Widgets of rows that left the band wait for reuse.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (it->first < first || it->first >= last) {
            TableCellView* cell = it->second;
            cell->hide();
            cell->m_row = -1;
            // Drops the row's hold on its entry, so a waiting widget keeps no object alive.
            cell->setObjectValue(nullptr);
            m_pool.append(cell);
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }

    for (int row = first; row < last; ++row) {
        TableCellView* cell = viewAtRow(row);
        const bool fresh = cell == nullptr;
        if (fresh) {
            cell = takeCell();
            if (!cell)
                return;
            m_visible.emplace(row, cell);
            cell->m_row = row;
        }
        // A row that stays in view while scrolling is only moved, so its widget keeps its present
        // state until a reload.
        if (fresh || refill) {
            cell->setBackgroundRole(row % 2 ? QPalette::AlternateBase : QPalette::Base);
            cell->setObjectValue(m_dataSource ? m_dataSource->objectValueForRow(this, row) : nullptr);
        }
        const int rowTop = m_offsets[size_t(row)];
        cell->setGeometry(0, rowTop - top, width, m_offsets[size_t(row) + 1] - rowTop);
        if (cell->isHidden())
            cell->show();
    }
}
