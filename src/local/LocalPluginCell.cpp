/*
 * Draws a list row as a check box, a name and an uninstall button, and turns clicks and keys on it
 * into actions. Painting and hit testing take their rectangles from the same static functions, so
 * a part is hit where it is drawn. editorEvent notes a pressed button in m_pressed, which paint
 * reads to pick the image; the release hands the part to onBtnAction, which flips the tick in the
 * model or calls the row's controller. The view must use a LocalPluginListModel directly, since
 * other models are neither painted nor handled.
 */
#include "local/LocalPluginCell.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "local/LocalPluginListModel.h"
#include "local/LocalViewController.h"
#include "utility/ui/FlintwellFont.h"
#include "utility/ui/FlintwellImage.h"

const QString LocalPluginCell::kUninstallTitle = QStringLiteral("卸载");

namespace {

constexpr int kBoxSize = 16;
constexpr int kLeftMargin = 12;
// 12 + 16 + 10 = 38 from the row's left edge.
constexpr int kNameLeft = kLeftMargin + kBoxSize + 10;
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 26;
constexpr int kRightMargin = 12;
const Flintwell::EdgeInsets kButtonInsets{5, 5, 5, 5};

} // namespace

LocalPluginCell::LocalPluginCell(QObject* parent)
    : QStyledItemDelegate(parent),
      m_normal(Flintwell::imageNamed(QStringLiteral("btn_primary_hover"))),
      m_alternate(Flintwell::imageNamed(QStringLiteral("btn_secondary_hover")))
{
}

QRect LocalPluginCell::checkRect(const QRect& rowRect)
{
    return QRect(rowRect.left() + kLeftMargin, rowRect.top() + (rowRect.height() - kBoxSize) / 2, kBoxSize, kBoxSize);
}

QRect LocalPluginCell::buttonRect(const QRect& rowRect)
{
    // QRect::right() is left + width - 1, hence the + 1. In a row from 0 with width 300 the button
    // starts at 300 - 12 - 64 = 224 and leaves 12 free at the right.
    return QRect(rowRect.right() + 1 - kRightMargin - kButtonWidth, rowRect.top() + (rowRect.height() - kButtonHeight) / 2,
                 kButtonWidth, kButtonHeight);
}

QRect LocalPluginCell::nameRect(const QRect& rowRect)
{
    const int right = buttonRect(rowRect).left() - 12;
    // For the same 300 wide row the name ends at 224 - 12 = 212 and gets 212 - 38 = 174. In a very
    // narrow row the difference turns negative, and qMax makes it an empty width.
    return QRect(rowRect.left() + kNameLeft, rowRect.top(), qMax(0, right - rowRect.left() - kNameLeft), rowRect.height());
}

LocalPluginCell::Part LocalPluginCell::partAt(const QRect& rowRect, const QPoint& point)
{
    // The button is tested first, so it wins if a narrow row makes it overlap the widened box
    // area.
    if (buttonRect(rowRect).contains(point))
        return Part::Button;
    // The box takes a little room around it, so a click need not hit 16 points.
    if (checkRect(rowRect).adjusted(-6, -8, 6, 8).contains(point))
        return Part::Check;
    return Part::None;
}

void LocalPluginCell::onBtnAction(LocalPluginListModel& model, int row, Part sender)
{
    const LocalPlugin* plugin = model.pluginAt(row);
    if (!plugin || sender == Part::None)
        return;
    // Read out before anything changes, because the plugin pointer is not to be relied on after
    // the model or the controller has been called. QPointer becomes null if the controller is
    // destroyed meanwhile.
    const QPointer<LocalViewController> controller = plugin->controller;
    if (sender == Part::Button) {
        if (controller)
            controller->onUninstallItem(row);
        return;
    }
    // The model changes before the controller is told, so the controller finds the new tick when
    // it looks. Without a controller the tick still flips, while the button does nothing.
    model.setChecked(row, !plugin->checked);
    if (controller)
        controller->onItemCheckChange(row);
}

const QImage& LocalPluginCell::buttonImage(const QSize& size, bool pressed) const
{
    // Holds the stretched pair for one size. The rows all ask for 64 x 26, so the stretching is
    // not repeated on each paint. Both images are renewed together, as they share m_stretchedSize.
    if (size != m_stretchedSize) {
        m_stretchedSize = size;
        m_stretchedNormal =
            m_normal.isNull() ? QImage() : Flintwell::stretchableImageWithSize(m_normal, size, kButtonInsets);
        m_stretchedAlternate =
            m_alternate.isNull() ? QImage() : Flintwell::stretchableImageWithSize(m_alternate, size, kButtonInsets);
    }
    return pressed ? m_stretchedAlternate : m_stretchedNormal;
}

void LocalPluginCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const LocalPluginListModel*>(index.model());
    const LocalPlugin* plugin = model ? model->pluginAt(index.row()) : nullptr;
    if (!plugin)
        return;
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    QWidget* widget = const_cast<QWidget*>(option.widget);
    QStyle* style = widget ? widget->style() : QApplication::style();
    const bool selected = option.state & QStyle::State_Selected;

    // The view paints its rows with one painter, so the font and pen set here must be undone by
    // restore() before the next row.
    painter->save();
    if (selected)
        painter->fillRect(row, palette.brush(QPalette::Highlight));
    else if (index.row() % 2)
        painter->fillRect(row, palette.brush(QPalette::AlternateBase));

    QStyleOptionButton box;
    box.rect = checkRect(row);
    box.state = QStyle::State_Enabled | (plugin->checked ? QStyle::State_On : QStyle::State_Off);
    box.palette = palette;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    painter->setFont(Flintwell::systemFontOfSize(13));
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect nameBox = nameRect(row);
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(plugin->name, Qt::ElideMiddle, nameBox.width()));

    const QRect button = buttonRect(row);
    const bool pressed = m_pressed.isValid() && m_pressed == index;
    const QImage& image = buttonImage(button.size(), pressed);
    // A picture that could not be loaded leaves a null image; the title is then drawn without a
    // background.
    if (!image.isNull())
        painter->drawImage(QRectF(button), image);
    painter->setPen(Qt::white);
    painter->drawText(button, Qt::AlignCenter | Qt::TextSingleLine, kUninstallTitle);
    painter->restore();
}

QSize LocalPluginCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    // 38 for box and margins, 120 for the name, 64 for the button and 12 at the right: 234 wide.
    return QSize(kNameLeft + 120 + kButtonWidth + kRightMargin, LocalPluginListModel::kRowHeight);
}

void LocalPluginCell::setUpTable(QListView* table, LocalPluginListModel* model)
{
    table->setModel(model);
    // setItemDelegate does not take ownership; the table as parent is what deletes the delegate.
    table->setItemDelegate(new LocalPluginCell(table));
    // Lets the view measure one row for all, which holds because sizeHint ignores the index.
    table->setUniformItemSizes(true);
    // Keeps text editors from opening; mouse and key events still reach editorEvent.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setMouseTracking(false);
}

bool LocalPluginCell::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    auto* rows = qobject_cast<LocalPluginListModel*>(model);
    if (!rows || !index.isValid())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Taken, so the release below belongs to the part pressed and a
        // double click does not act twice.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const Part part = partAt(option.rect, mouse->position().toPoint());
        if (part == Part::Button) {
            // A persistent index follows its row when others are inserted or removed and turns
            // invalid when the row itself goes, so a later release cannot match a different row
            // that took its number.
            m_pressed = index;
            if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget)))
                view->viewport()->update(option.rect);
        }
        return part != Part::None;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Must be read before the next line clears m_pressed.
        const bool wasPressed = m_pressed.isValid() && m_pressed == index;
        m_pressed = QPersistentModelIndex();
        if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget)))
            view->viewport()->update(option.rect);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const Part part = partAt(option.rect, mouse->position().toPoint());
        // A press on one row's button released on another's uninstalls nothing, but the event
        // still counts as handled.
        if (part == Part::Button && !wasPressed)
            return true;
        if (part == Part::None)
            return false;
        onBtnAction(*rows, index.row(), part);
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        // Keys pass Part::Check only, so the keyboard flips the tick and cannot start an
        // uninstall.
        onBtnAction(*rows, index.row(), Part::Check);
        return true;
    }
    default:
        return false;
    }
}
