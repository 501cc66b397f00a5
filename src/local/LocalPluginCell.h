#pragma once

#include <QImage>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStyledItemDelegate>

class LocalPluginListModel;
class QListView;

// The row of one AddOns entry, drawn by the table from its
// LocalPluginListModel: the tick box at the left, the entry's name, and the
// uninstall button (default button look) at the right. A click on the box
// flips the row's tick, a click on the button asks the row's tab to
// uninstall the entry; both reach the tab through the row's `controller`.
// Drawn, not made of widgets, so a few hundred rows scroll smoothly.
// Main thread only.
class LocalPluginCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { None, Check, Button };

    static const QString kUninstallTitle;  // "卸载"

    explicit LocalPluginCell(QObject* parent = nullptr);

    // Where the parts of a row drawn in `rowRect` go.
    static QRect checkRect(const QRect& rowRect);
    static QRect buttonRect(const QRect& rowRect);
    static QRect nameRect(const QRect& rowRect);
    static Part partAt(const QRect& rowRect, const QPoint& point);

    // The action of the row's box and button: the button asks the row's tab
    // to uninstall the row; the box flips the row's tick and tells the tab.
    static void onBtnAction(LocalPluginListModel& model, int row, Part sender);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The table of the rows: one column, rows of kRowHeight, no editing.
    static void setUpTable(QListView* table, LocalPluginListModel* model);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    const QImage& buttonImage(const QSize& size, bool pressed) const;

    QPersistentModelIndex m_pressed;  // the row whose button is held down
    QImage m_normal, m_alternate;     // the look's images, unstretched
    mutable QSize m_stretchedSize;
    mutable QImage m_stretchedNormal, m_stretchedAlternate;
};
