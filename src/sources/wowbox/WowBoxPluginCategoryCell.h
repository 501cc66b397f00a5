#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QList>
#include <QStyledItemDelegate>

#include <memory>

#include "sources/wowbox/PluginList.h"

class QListView;

// The row of one catalogue category in the WowBox category table: the
// category's image and "name(count)". Main thread only.
class WowBoxPluginCategoryCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;
    static constexpr int kIconSize = 32;

    explicit WowBoxPluginCategoryCell(QObject* parent = nullptr);

    // What the row shows: "%1(%2)" with the name and the number of add-ons.
    static QString nameText(const PluginList_PluginsItem& category);
    // The application's image named by the category's icon; a null image
    // when there is none of that name.
    static QImage iconImage(const PluginList_PluginsItem& category);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The category table: one column, rows of kRowHeight, single selection.
    static void setUpTable(QListView* table, QAbstractItemModel* model);
};

// The rows of the category table: one category per row, its text and image
// made when the rows are set.
class PluginCategoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Category = std::shared_ptr<PluginList_PluginsItem>;

    explicit PluginCategoryListModel(QObject* parent = nullptr);

    void setCategories(QList<Category> categories);
    Category categoryAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        Category category;
        QString text;
        QImage icon;
    };
    QList<Row> m_rows;
};
