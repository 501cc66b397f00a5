/*
 * Builds one table row from two labels and a checkable button, and turns clicks on the button into
 * install or remove requests. Data comes in through setObjectValue, which copies the entry's texts
 * and installed flag into the widgets; a click goes out through onButtonAction to the delegate.
 * Setting the check state from code changes only the title, because requests hang on clicked,
 * which setChecked does not emit.
 */
#include "sources/mogu/PluginCell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Log.h"
#include "platform/ShownText.h"
#include "sources/common/EuiCellDelegate.h"
#include "sources/mogu/MoGuPluginList.h"
#include "utility/ui/FlintwellButton.h"
#include "utility/ui/FlintwellFont.h"

const QString PluginCell::kInstallTitle = QStringLiteral("安装");
const QString PluginCell::kRemoveTitle = QStringLiteral("移除");

namespace {

QLabel* makeField(QWidget* parent, double points, bool bold)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // The Ignored width keeps a long text from setting the row's minimum width; the label takes
    // whatever the layout leaves beside the button.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setForegroundRole(QPalette::Text);
    QFont font = Flintwell::systemFontOfSize(points);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

PluginCell::PluginCell(QWidget* parent) : TableCellView(parent)
{
    m_name = makeField(this, 14, true);
    m_name->setObjectName(QStringLiteral("name"));
    m_ver = makeField(this, 12, false);
    m_ver->setObjectName(QStringLiteral("ver"));
    // A softer white than the name's, still well above the dark rows.
    QPalette softer = m_ver->palette();
    QColor dim = softer.color(QPalette::Text);
    dim.setAlphaF(0.72f);
    softer.setColor(QPalette::Text, dim);
    m_ver->setPalette(softer);

    m_button = new QPushButton(kInstallTitle, this);
    m_button->setObjectName(QStringLiteral("button"));
    m_button->setCheckable(true);
    m_button->setFixedSize(76, 30);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_name);
    texts->addWidget(m_ver);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(12);
    row->addLayout(texts, 1);
    row->addWidget(m_button, 0, Qt::AlignVCenter);

    awakeFromNib();
    // The title follows the state, whoever sets it.
    connect(m_button, &QPushButton::toggled, this, [this] { showToggleTitle(); });
    // A click flips the state before clicked is emitted, so onButtonAction already reads the new
    // state: a click on an uninstalled entry arrives as checked and asks for an install.
    connect(m_button, &QPushButton::clicked, this, [this] { onButtonAction(m_button); });
}

void PluginCell::awakeFromNib()
{
    Flintwell::setFlintwellDefaultStyle(m_button);
}

void PluginCell::showToggleTitle()
{
    m_button->setText(m_button->isChecked() ? kRemoveTitle : kInstallTitle);
}

void PluginCell::setObjectValue(const Object& object)
{
    TableCellView::setObjectValue(object);
    const auto* entry = dynamic_cast<const MoGuPluginList_PItem*>(object.get());
    // The table passes null when it takes the widget back for reuse. The labels and button then
    // keep their old content, which the next entry overwrites.
    if (!entry)
        return;
    // One line each, laid out whole: a list's texts may be of any length.
    m_name->setText(platform::elidedText(entry->Name.value_or(QString())));
    m_ver->setText(platform::elidedText(entry->Ver.value_or(QString())));
    m_button->setChecked(entry->installed);
    showToggleTitle();
}

void PluginCell::onButtonAction(QAbstractButton* sender)
{
    platform::logMethodTrace("-[PluginCell onButtonAction:]");
    if (!sender)
        return;
    // Held: the delegate may reload the table, which hands this row to
    // another entry.
    const Object item = objectValue();
    sendCellToggle(m_delegate, sender->isChecked(), item, this);
}
