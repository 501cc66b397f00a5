/*
 * Rows are filled in lazily: a reset stores the objects and the describing function, and the first
 * read of a row runs that function and keeps the result in a cache that runs parallel to the
 * object list. Text, height and layout are served from that cache entry, so they stay fixed until
 * the next reset. Check states bypass it and come from the ignore list on each call, so after that
 * list changes a refresh call is needed to make views repaint.
 */
#include "sources/common/PluginItemListModel.h"

#include <QSize>
#include <QtMath>

#include "platform/ShownText.h"
#include "shell/core/AppDelegate.h"

namespace tabs {

PluginItemListModel::PluginItemListModel(QObject* parent) : QAbstractListModel(parent) {}

void PluginItemListModel::setObjects(QList<Object> objects, Describer describe)
{
    beginResetModel();
    m_objects = std::move(objects);
    m_describe = std::move(describe);
    // Emptied before the resize, which alone would keep entries at surviving indexes and show the
    // new objects with old text and heights.
    m_rows.clear();
    m_rows.resize(size_t(m_objects.size()));
    endResetModel();
}

void PluginItemListModel::clear()
{
    setObjects({}, {});
}

void PluginItemListModel::refreshCheckStates()
{
    // With no rows the last index would be row -1, which is invalid.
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

PluginItemListModel::Row* PluginItemListModel::rowAt(int row) const
{
    const Object object = objectAt(row);
    if (!object || !m_describe)
        return nullptr;
    // In range because setObjects gives m_rows one entry per object; being mutable, it can be
    // filled from const readers.
    Row& kept = m_rows[size_t(row)];
    if (!kept.content) {
        kept.content = m_describe(*object);
        // Capped before the row is returned, so heightAt and descriptLayoutAt both measure the
        // shortened text.
        capShownDescript(kept.content->descript, kept.content->descriptFormats);
        // One line each: laid out whole at every paint.
        kept.content->name = platform::elidedText(kept.content->name);
        kept.content->author = platform::elidedText(kept.content->author);
    }
    return &kept;
}

const PluginRowContent* PluginItemListModel::contentAt(int row) const
{
    const Row* kept = rowAt(row);
    return kept ? &*kept->content : nullptr;
}

float PluginItemListModel::heightAt(int row) const
{
    Row* kept = rowAt(row);
    // An object without a describer still takes the head and bottom margin; a null object or a row
    // out of range takes 0.
    if (!kept)
        return objectAt(row) ? float(kRowHeadHeight + kRowBottomMargin) : 0.0f;
    if (kept->height < 0.0f)
        kept->height = describedRowHeight(kept->content->descript);
    return kept->height;
}

const QTextLayout* PluginItemListModel::descriptLayoutAt(int row) const
{
    Row* kept = rowAt(row);
    if (!kept || kept->content->descriptFormats.isEmpty())
        return nullptr;
    if (!kept->layout) {
        // Line feeds break lines inside one paragraph, as drawText breaks them.
        QString text = kept->content->descript;
        // One character replaces one character, so the offsets in descriptFormats still fit.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        kept->layout = std::make_unique<QTextLayout>(text, descriptionFont());
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WordWrap);
        kept->layout->setTextOption(option);
        kept->layout->setFormats(kept->content->descriptFormats);
        kept->layout->beginLayout();
        qreal y = 0;
        for (QTextLine line = kept->layout->createLine(); line.isValid(); line = kept->layout->createLine()) {
            line.setLineWidth(kDescriptionWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        kept->layout->endLayout();
    }
    return kept->layout.get();
}

Qt::CheckState PluginItemListModel::checkStateAt(int row) const
{
    const PluginRowContent* content = contentAt(row);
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
        // Rounded up, so a height of 40.2 gets 41 pixels and the last line is not cut.
        return QSize(int(kDescriptionWidth), qCeil(heightAt(row)));
    case Qt::CheckStateRole:
        return int(checkStateAt(row));
    case Qt::DisplayRole:
    case AuthorRole:
    case DescriptRole:
    case IgnoreKeyRole: {
        const PluginRowContent* content = contentAt(row);
        if (!content)
            return {};
        if (role == Qt::DisplayRole)
            return content->name;
        if (role == AuthorRole)
            return content->author;
        if (role == DescriptRole)
            return content->descript;
        // A missing key gives an invalid QVariant, distinct from an empty string.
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
