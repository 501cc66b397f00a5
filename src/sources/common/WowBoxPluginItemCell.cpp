/*
 * Draws and measures the rows of a list view from a PluginItemListModel and turns clicks and keys
 * into changes of the ignore list. The three rectangle functions are the shared geometry: painting
 * and hit testing both take the box's place from checkBoxRect, so what is drawn is what can be
 * clicked. An accepted click or key goes from editorEvent to onIgnoreCheck, which changes the list
 * through the AppDelegate and then refreshes the row. The delegate keeps no state per row; it asks
 * the model each time.
 */
#include "sources/common/WowBoxPluginItemCell.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>

#include "shell/core/AppDelegate.h"
#include "sources/common/PluginItemListModel.h"

namespace {

constexpr int kBoxSize = 16;
constexpr int kLeftMargin = 8;
constexpr int kTextLeft = kLeftMargin + kBoxSize + 8;  // 32
constexpr double kNameTop = 4.0;
// About 65 µs a row to describe and measure: some 7 ms a batch.
constexpr int kLayoutBatchRows = 100;

QFont nameFont()
{
    QFont font = tabs::descriptionFont();
    font.setBold(true);
    return font;
}

} // namespace

WowBoxPluginItemCell::WowBoxPluginItemCell(QObject* parent) : QStyledItemDelegate(parent) {}

// Centres the box in the head band, not in the whole row, so a long description does not move it.
// With a head 26 high the box would start (26 - 16) / 2 = 5 below the row's top.
QRect WowBoxPluginItemCell::checkBoxRect(const QRect& rowRect)
{
    return QRect(rowRect.left() + kLeftMargin, rowRect.top() + (int(tabs::kRowHeadHeight) - kBoxSize) / 2, kBoxSize,
                 kBoxSize);
}

// A row 300 wide leaves 300 - 32 - 8 = 260 for name and author; a row narrower than 40 gets width
// 0, not a negative one.
QRectF WowBoxPluginItemCell::nameRect(const QRect& rowRect)
{
    return QRectF(rowRect.left() + kTextLeft, rowRect.top() + kNameTop, qMax(0, rowRect.width() - kTextLeft - 8),
                  tabs::kRowHeadHeight - kNameTop);
}

// The width is fixed and does not follow the row's. A row too low to hold head and bottom margin
// gives height 0.
QRectF WowBoxPluginItemCell::descriptRect(const QRect& rowRect)
{
    return QRectF(rowRect.left() + kTextLeft, rowRect.top() + tabs::kRowHeadHeight, tabs::kDescriptionWidth,
                  qMax(0.0, rowRect.height() - tabs::kRowHeadHeight - tabs::kRowBottomMargin));
}

void WowBoxPluginItemCell::onIgnoreCheck(tabs::PluginItemListModel& model, const QModelIndex& index,
                                         Qt::CheckState state)
{
    const tabs::PluginRowContent* content = model.contentAt(index.row());
    AppDelegate* delegate = AppDelegate::sharedDelegate();
    if (!content || !content->ignoreKey || !delegate)
        return;
    if (state == Qt::Checked)
        delegate->removeIgnorePlugin(*content->ignoreKey);
    else if (state == Qt::Unchecked)
        delegate->addIgnorePlugin(*content->ignoreKey);
    else
        return;
    // Comes after the list has changed, so the row is refreshed with the new state in place.
    model.refreshRow(index.row());
}

void WowBoxPluginItemCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const tabs::PluginItemListModel*>(index.model());
    const tabs::PluginRowContent* content = model ? model->contentAt(index.row()) : nullptr;
    if (!content)
        return;
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    QWidget* widget = const_cast<QWidget*>(option.widget);
    QStyle* style = widget ? widget->style() : QApplication::style();

    // The view uses one painter for its rows: font, pen and clip set here must not reach the next
    // one.
    painter->save();
    // Selection wins over striping. Rows 1, 3, 5 get the alternate colour; even rows keep the
    // table's own background.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(row, palette.brush(QPalette::Highlight));
    else if (index.row() % 2)
        painter->fillRect(row, palette.brush(QPalette::AlternateBase));

    QStyleOptionButton box;
    box.rect = checkBoxRect(row);
    // A row without a key has a box that does nothing: drawn disabled.
    box.state = (content->ignoreKey ? QStyle::State_Enabled : QStyle::State_None)
                | (model->checkStateAt(index.row()) == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    box.palette = palette;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    const QColor text = palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
    const QRectF nameBox = nameRect(row);
    painter->setFont(nameFont());
    painter->setPen(text);
    // Receives the rectangle the name really took, so the author can follow it. In a row starting
    // at x = 0, a name 100 wide ends at 132 and the author starts at 144; without a name the
    // author starts at 32.
    QRectF used;
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, content->name, &used);
    if (!content->author.isEmpty()) {
        QRectF authorBox = nameBox;
        authorBox.setLeft(content->name.isEmpty() ? nameBox.left() : used.right() + 12);
        painter->setFont(tabs::descriptionFont());
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(authorBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, content->author);
    }

    painter->setFont(tabs::descriptionFont());
    painter->setPen(text);
    const QRectF descriptBox = descriptRect(row);
    // Without a prepared layout the plain text is laid out again on every paint. The clip is
    // needed in the first case because QTextLayout::draw does not cut itself off at the rectangle.
    if (const QTextLayout* layout = model->descriptLayoutAt(index.row())) {
        // Laid out once by the model, with the description's own colours.
        painter->setClipRect(descriptBox);
        layout->draw(painter, descriptBox.topLeft());
    } else {
        painter->drawText(descriptBox, tabs::kDescriptionTextFlags | Qt::AlignLeft | Qt::AlignTop, content->descript);
    }
    painter->restore();
}

// The height is rounded up so that a fraction does not cut the last line: 61.2 becomes 62. An
// index of some other model gets a fixed fallback size.
QSize WowBoxPluginItemCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    const auto* model = qobject_cast<const tabs::PluginItemListModel*>(index.model());
    if (!model)
        return QSize(int(tabs::kDescriptionWidth), 20);
    return QSize(kTextLeft + int(tabs::kDescriptionWidth) + 8, qCeil(model->heightAt(index.row())));
}

// The table becomes the delegate's parent and deletes it. A view does not own its model, so the
// caller must keep `model` alive as long as the table uses it.
void WowBoxPluginItemCell::setUpTable(QListView* table, tabs::PluginItemListModel* model)
{
    table->setModel(model);
    table->setItemDelegate(new WowBoxPluginItemCell(table));
    // With uniform sizes the view would take the first row's height for every row.
    table->setUniformItemSizes(false);
    // Each row is measured once; a table of tens of thousands of rows is
    // laid out a batch per event-loop pass, so the window never stands
    // still for all of them at once.
    table->setLayoutMode(QListView::Batched);
    table->setBatchSize(kLayoutBatchRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setWordWrap(true);
}

// The view offers mouse and key events here before it looks at its edit triggers, so the box works
// although editing is off. Returning true consumes the event; false leaves it to the view.
bool WowBoxPluginItemCell::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    auto* rows = qobject_cast<tabs::PluginItemListModel*>(model);
    if (!rows || !index.isValid())
        return false;
    bool flip = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Taken, so the release below belongs to the box and a double click
        // does not flip it twice.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() == Qt::LeftButton && checkBoxRect(option.rect).contains(mouse->position().toPoint());
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        flip = mouse->button() == Qt::LeftButton && checkBoxRect(option.rect).contains(mouse->position().toPoint());
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Keys need no position test: the view sends them for its current row.
        flip = key == Qt::Key_Space || key == Qt::Key_Select;
        break;
    }
    default:
        break;
    }
    if (!flip)
        return false;
    // Whatever is not Checked turns into Checked, so onIgnoreCheck gets one of the two states it
    // acts on.
    const Qt::CheckState now = rows->checkStateAt(index.row()) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    onIgnoreCheck(*rows, index, now);
    return true;
}
