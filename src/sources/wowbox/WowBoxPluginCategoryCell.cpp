/*
 * Draws the rows of the category table and supplies their data. The list model makes each
 * category's text and image once, when the rows are set, with the delegate's static helpers;
 * paint() reads both back through the display and decoration roles. A category changed afterwards
 * therefore looks the same until setCategories() runs again.
 */
#include "sources/wowbox/WowBoxPluginCategoryCell.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QStyle>

#include "platform/ShownText.h"
#include "utility/ui/FlintwellFont.h"
#include "utility/ui/FlintwellImage.h"

namespace {
constexpr int kLeftMargin = 10;
constexpr int kGap = 10;
} // namespace

WowBoxPluginCategoryCell::WowBoxPluginCategoryCell(QObject* parent) : QStyledItemDelegate(parent) {}

QString WowBoxPluginCategoryCell::nameText(const PluginList_PluginsItem& category)
{
    // A single line, laid out whole at every paint: a long name is cut.
    return QStringLiteral("%1(%2)").arg(platform::elidedText(category.name.value_or(QString()))).arg(category.itemCount());
}

QImage WowBoxPluginCategoryCell::iconImage(const PluginList_PluginsItem& category)
{
    // Without an icon name no image is looked up. paint() skips a null image but still keeps its
    // space, so the names stay aligned.
    if (!category.icon || category.icon->isEmpty())
        return {};
    return Flintwell::imageNamed(*category.icon, QSizeF(kIconSize, kIconSize));
}

void WowBoxPluginCategoryCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    painter->save();
    if (option.state & QStyle::State_Selected)
        painter->fillRect(row, palette.brush(QPalette::Highlight));
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    // Centred vertically: a row 50 high and an icon of 32 leave 18, so the icon starts 9 below the
    // row's top.
    const QRect iconRect(row.left() + kLeftMargin, row.top() + (row.height() - kIconSize) / 2, kIconSize, kIconSize);
    if (!icon.isNull())
        painter->drawImage(iconRect, icon);
    // QRect::right() is the last column inside the rectangle: with the row at 0 the icon covers 10
    // to 41 and the text starts at 51. qMax keeps the width from going negative in a very narrow
    // row.
    const QRect textRect(iconRect.right() + kGap, row.top(), qMax(0, row.right() - iconRect.right() - kGap), row.height());
    painter->setFont(Flintwell::systemFontOfSize(13));
    painter->setPen(palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize WowBoxPluginCategoryCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    return QSize(160, kRowHeight);
}

void WowBoxPluginCategoryCell::setUpTable(QListView* table, QAbstractItemModel* model)
{
    table->setModel(model);
    // The view does not take ownership of its delegate, so the table is made its parent and
    // deletes it.
    table->setItemDelegate(new WowBoxPluginCategoryCell(table));
    table->setUniformItemSizes(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

PluginCategoryListModel::PluginCategoryListModel(QObject* parent) : QAbstractListModel(parent) {}

void PluginCategoryListModel::setCategories(QList<Category> categories)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(categories.size());
    for (Category& category : categories) {
        // Null categories are dropped, so row numbers count only the kept ones; categoryAt() uses
        // the same numbering.
        if (!category)
            continue;
        // Text and image must be made before the move below, which leaves the pointer empty.
        const QString text = WowBoxPluginCategoryCell::nameText(*category);
        const QImage icon = WowBoxPluginCategoryCell::iconImage(*category);
        m_rows.append(Row{std::move(category), text, icon});
    }
    endResetModel();
}

PluginCategoryListModel::Category PluginCategoryListModel::categoryAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).category : nullptr;
}

int PluginCategoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PluginCategoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case Qt::DecorationRole:
        return row.icon;
    case Qt::SizeHintRole:
        return QSize(160, WowBoxPluginCategoryCell::kRowHeight);
    default:
        return {};
    }
}
