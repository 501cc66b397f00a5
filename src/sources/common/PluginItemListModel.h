#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ModelMapper.h"

namespace tabs {

// Layout of a described add-on row (WowBox, BigFoot and EUI rows): the
// description is laid out at this width in the 13-point system font with word
// wrapping; the name line above it takes kRowHeadHeight and a margin of
// kRowBottomMargin follows.
inline constexpr double kDescriptionWidth = 473.0;
inline constexpr double kDescriptionFontPoints = 13.0;
inline constexpr double kRowHeadHeight = 26.0;
inline constexpr double kRowBottomMargin = 4.0;
// Tabs are expanded and long lines wrapped, both when measuring and drawing.
inline constexpr int kDescriptionTextFlags = Qt::TextWordWrap | Qt::TextExpandTabs;

QFont descriptionFont();
// The height of a row whose description is `text`: the text's height at
// kDescriptionWidth (in a field 1000 points high) plus 26 and then 4.
float describedRowHeight(const QString& text);

// What a row shows of a description at most: a longer one is cut there and
// ends in "…", so that no document can make one row take seconds to measure
// or draw, or thousands of points high.
inline constexpr qsizetype kMaxShownDescriptChars = 1000;
inline constexpr int kMaxShownDescriptLines = 20;  // lines ended by "\n"
// Cuts a description, with its formats (in order, without overlap), to what
// a row shows; one within the caps is left as it is.
void capShownDescript(QString& text, QList<QTextLayout::FormatRange>& formats);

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
    // What the row shows (its description capped); nothing outside the
    // rows. Valid until the next reset.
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
