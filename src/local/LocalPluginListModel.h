#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>

class LocalViewController;

// One row of the Local tab: an entry of the AddOns folder.
struct LocalPlugin {
    QString name;          // the entry's name (a folder or a file)
    bool checked = true;   // every row starts ticked
    QPointer<LocalViewController> controller;  // the tab the row reports to, not owned
};

// The rows of the Local table, in listing order. The check state is the
// row's own tick; the name is the display text. Main thread only.
class LocalPluginListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;

    explicit LocalPluginListModel(QObject* parent = nullptr);

    // Replaces every row (a model reset).
    void setPlugins(QList<LocalPlugin> plugins);
    const QList<LocalPlugin>& plugins() const { return m_plugins; }
    // Null outside the rows.
    const LocalPlugin* pluginAt(int row) const;

    void setChecked(int row, bool checked);
    void setAllChecked(bool checked);
    // Takes the row out; false outside the rows.
    bool removePlugin(int row);
    // The first row of that name, -1 when none.
    int rowOfName(const QString& name) const;
    // Tells the views that every row may show another tick.
    void refreshAll();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<LocalPlugin> m_plugins;
};
