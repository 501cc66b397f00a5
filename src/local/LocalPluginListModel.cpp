/*
 * Keeps the Local table's rows in one list and announces each change to the attached views.
 * Whoever changes the rows does so through the setters here, which pair the edit with the matching
 * model signal. A row number outside the list is ignored or answered with null, false or an empty
 * value, so callers may pass a stale row.
 */
#include "local/LocalPluginListModel.h"

#include <QSize>

LocalPluginListModel::LocalPluginListModel(QObject* parent) : QAbstractListModel(parent) {}

void LocalPluginListModel::setPlugins(QList<LocalPlugin> plugins)
{
    beginResetModel();
    m_plugins = std::move(plugins);
    endResetModel();
}

const LocalPlugin* LocalPluginListModel::pluginAt(int row) const
{
    if (row < 0 || row >= m_plugins.size())
        return nullptr;
    // Points into the list itself, so it holds only until the rows are replaced or one is removed;
    // copy what must last longer.
    return &m_plugins.at(row);
}

void LocalPluginListModel::setChecked(int row, bool checked)
{
    if (row < 0 || row >= m_plugins.size())
        return;
    m_plugins[row].checked = checked;
    emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
}

void LocalPluginListModel::setAllChecked(bool checked)
{
    for (LocalPlugin& plugin : m_plugins)
        plugin.checked = checked;
    refreshAll();
}

bool LocalPluginListModel::removePlugin(int row)
{
    if (row < 0 || row >= m_plugins.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_plugins.removeAt(row);
    endRemoveRows();
    return true;
}

int LocalPluginListModel::rowOfName(const QString& name) const
{
    for (int row = 0; row < m_plugins.size(); ++row)
        if (m_plugins.at(row).name == name)
            return row;
    return -1;
}

void LocalPluginListModel::refreshAll()
{
    // With no rows the last index would be row -1, so nothing is announced.
    if (!m_plugins.isEmpty())
        emit dataChanged(index(0), index(int(m_plugins.size()) - 1), {Qt::CheckStateRole});
}

int LocalPluginListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows exist only below the invalid root index, and an entry has no children.
    return parent.isValid() ? 0 : int(m_plugins.size());
}

QVariant LocalPluginListModel::data(const QModelIndex& index, int role) const
{
    const LocalPlugin* plugin = index.isValid() ? pluginAt(index.row()) : nullptr;
    if (!plugin)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return plugin->name;
    case Qt::CheckStateRole:
        return int(plugin->checked ? Qt::Checked : Qt::Unchecked);
    case Qt::SizeHintRole:
        // A width of -1 leaves the width open; only the height is fixed, at 40.
        return QSize(-1, kRowHeight);
    default:
        return {};
    }
}

Qt::ItemFlags LocalPluginListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}
