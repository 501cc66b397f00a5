#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ModelMapper.h"
#include "sources/common/DescribedRow.h"

namespace tabs {

// What an add-on row shows, filled from the row's object by the source.
struct PluginRowContent {
    QString name;
    QString author;
    QString descript;
    // Character formats over `descript` (colours, fonts) as QTextLayout
    // takes them; none: the description in the row's text colour.
    QList<QTextLayout::FormatRange> descriptFormats;
    // The key the row's box puts on or takes off the ignore list; nothing:
    // the box does nothing.
    std::optional<QString> ignoreKey;
};

// The rows of an add-on table: one object per row (a source's add-on
// model), what each row shows and its height. What a row shows is asked of
// the source once per row after every reset, capped (capShownDescript) and
// kept with its height and its laid-out description, so that neither
// drawing, scrolling nor a layout pass reads or measures a description
// again. The check state is read from the ignore list at every call. Main
// thread only.
class PluginItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Object = std::shared_ptr<const platform::JSONModel>;
    using Describer = std::function<PluginRowContent(const platform::JSONModel& object)>;

    enum Role {
        AuthorRole = Qt::UserRole + 1,
        DescriptRole,
        IgnoreKeyRole,
    };

    explicit PluginItemListModel(QObject* parent = nullptr);

    // Replaces every row (a model reset).
    void setObjects(QList<Object> objects, Describer describe);
    void clear();
    // Tells the views that every row, or one, may show another box state.
    void refreshCheckStates();
    void refreshRow(int row);

    Object objectAt(int row) const;
    // What the row shows (its description capped, its name and author
    // elided); nothing outside the rows. Valid until the next reset.
    const PluginRowContent* contentAt(int row) const;
    // The row's height: describedRowHeight of what it shows.
    float heightAt(int row) const;
    // The row's description laid out at kDescriptionWidth with its formats;
    // nothing for a row without formats (drawn as plain text).
    const QTextLayout* descriptLayoutAt(int row) const;
    // On unless the row's key is on the ignore list (a row without a key: on).
    Qt::CheckState checkStateAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        std::optional<PluginRowContent> content;
        float height = -1.0f;  // < 0: not measured yet
        std::unique_ptr<QTextLayout> layout;
    };
    // The row's kept content, made on first use; nothing outside the rows.
    Row* rowAt(int row) const;

    QList<Object> m_objects;
    Describer m_describe;
    mutable std::vector<Row> m_rows;
};

} // namespace tabs
