#include "sources/common/PluginItemListModel.h"

#include <QFontMetricsF>
#include <QRectF>
#include <QSize>
#include <QtMath>

#include "shell/core/AppDelegate.h"
#include "utility/ui/FlintwellOverlay.h"

namespace tabs {

QFont descriptionFont()
{
    return Flintwell::systemFontOfSize(kDescriptionFontPoints);
}

float describedRowHeight(const QString& text)
{
    const QFontMetricsF metrics(descriptionFont());
    const QRectF box = metrics.boundingRect(QRectF(0, 0, kDescriptionWidth, 1000), kDescriptionTextFlags, text);
    return float(box.height() + kRowHeadHeight + kRowBottomMargin);
}

PluginItemListModel::PluginItemListModel(QObject* parent) : QAbstractListModel(parent) {}

void PluginItemListModel::setObjects(QList<Object> objects, Describer describe, HeightOf heightOf)
{
    beginResetModel();
    m_objects = std::move(objects);
    m_describe = std::move(describe);
    m_heightOf = std::move(heightOf);
    m_heights.assign(size_t(m_objects.size()), -1.0f);
    endResetModel();
}

void PluginItemListModel::clear()
{
    setObjects({}, {}, {});
}

void PluginItemListModel::refreshCheckStates()
{
    if (!m_objects.isEmpty())
        emit dataChanged(index(0), index(int(m_objects.size()) - 1), {Qt::CheckStateRole});
}

void PluginItemListModel::refreshRow(int row)
{
    if (row >= 0 && row < m_objects.size())
        emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
}

PluginItemListModel::Object PluginItemListModel::objectAt(int row) const
{
    if (row < 0 || row >= m_objects.size())
        return nullptr;
    return m_objects.at(row);
}

std::optional<PluginRowContent> PluginItemListModel::contentAt(int row) const
{
    const Object object = objectAt(row);
    if (!object || !m_describe)
        return std::nullopt;
    return m_describe(*object);
}

float PluginItemListModel::heightAt(int row) const
{
    const Object object = objectAt(row);
    if (!object)
        return 0.0f;
    float& kept = m_heights[size_t(row)];
    if (kept < 0.0f)
        kept = m_heightOf ? m_heightOf(*object) : float(kRowHeadHeight + kRowBottomMargin);
    return kept;
}

Qt::CheckState PluginItemListModel::checkStateAt(int row) const
{
    const auto content = contentAt(row);
    AppDelegate* delegate = AppDelegate::sharedDelegate();
    if (!content || !content->ignoreKey || !delegate)
        return Qt::Checked;
    return delegate->isPluginIgnore(*content->ignoreKey) ? Qt::Unchecked : Qt::Checked;
}

int PluginItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_objects.size());
}

QVariant PluginItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_objects.size())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::SizeHintRole:
        return QSize(int(kDescriptionWidth), qCeil(heightAt(row)));
    case Qt::CheckStateRole:
        return int(checkStateAt(row));
    case Qt::DisplayRole:
    case AuthorRole:
    case DescriptRole:
    case IgnoreKeyRole: {
        const auto content = contentAt(row);
        if (!content)
            return {};
        if (role == Qt::DisplayRole)
            return content->name;
        if (role == AuthorRole)
            return content->author;
        if (role == DescriptRole)
            return content->descript;
        return content->ignoreKey ? QVariant(*content->ignoreKey) : QVariant();
    }
    default:
        return {};
    }
}

Qt::ItemFlags PluginItemListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

} // namespace tabs
