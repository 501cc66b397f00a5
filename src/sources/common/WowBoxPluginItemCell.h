#pragma once

#include <QRect>
#include <QStyledItemDelegate>

class QListView;

namespace tabs {
class PluginItemListModel;
}

// The row of one add-on in the WowBox and BigFoot tables, drawn by the
// table from its PluginItemListModel: the update box at the left, the name
// and the author on the first line, the description below. A ticked box
// means the add-on is updated; unticking puts the row's key on the ignore
// list. Main thread only.
class WowBoxPluginItemCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit WowBoxPluginItemCell(QObject* parent = nullptr);

    // Where the parts of a row drawn in `rowRect` go.
    static QRect checkBoxRect(const QRect& rowRect);
    static QRectF nameRect(const QRect& rowRect);
    static QRectF descriptRect(const QRect& rowRect);

    // The update box's action: the box of the row at `index` now shows
    // `state`. On: the key comes off the ignore list; off: it goes on; a
    // row without a key, or another state, does nothing. The ignore-list
    // notification then reaches the tabs; the row is redrawn.
    static void onIgnoreCheck(tabs::PluginItemListModel& model, const QModelIndex& index, Qt::CheckState state);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The table the rows belong to: a list view of one column with rows of
    // their own heights, no editing, scrolled per pixel.
    static void setUpTable(QListView* table, tabs::PluginItemListModel* model);

protected:
    // A click on the box, or Space on the current row, flips the box.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};
