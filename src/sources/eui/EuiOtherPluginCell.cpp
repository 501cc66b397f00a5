/*
 * Builds one row of labels and a checkable button, fills it from an EuiXml_AItem and passes
 * toggles on to the delegate. Data comes in through setObjectValue, which sets texts, toggle and
 * enabling together. A click goes through onBtnAction to sendCellToggle with the new state and the
 * held item.
 */
#include "sources/eui/EuiOtherPluginCell.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "platform/Log.h"
#include "platform/ShownText.h"
#include "sources/common/DescribedRow.h"
#include "sources/common/EuiCellDelegate.h"
#include "utility/ui/FlintwellButton.h"

const QString EuiOtherPluginCell::kInstallTitle = QStringLiteral("安装");
const QString EuiOtherPluginCell::kRemoveTitle = QStringLiteral("移除");

EuiOtherPluginCell::EuiOtherPluginCell(QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 0, 8, int(tabs::kRowBottomMargin));
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(0);

    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_ver = new QLabel(this);
    m_ver->setTextFormat(Qt::PlainText);
    m_descript = new QLabel(this);
    m_descript->setTextFormat(Qt::PlainText);
    m_descript->setWordWrap(true);
    m_descript->setFont(tabs::descriptionFont());
    // Fixed, so the text wraps at the same width whatever the row's.
    m_descript->setFixedWidth(int(tabs::kDescriptionWidth));
    m_descript->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_button = new QPushButton(this);
    m_button->setCheckable(true);
    m_button->setMinimumSize(72, 26);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(m_name);
    head->addWidget(m_ver);
    head->addStretch(1);
    QWidget* headBox = new QWidget(this);
    headBox->setLayout(head);
    // The fixed head height makes the description start at the same place in each row, whatever
    // the label fonts need.
    headBox->setFixedHeight(int(tabs::kRowHeadHeight));
    head->setContentsMargins(0, 0, 0, 0);

    grid->addWidget(headBox, 0, 0);
    grid->addWidget(m_descript, 1, 0);
    // Spans both grid rows, so the button is centred on the whole row and not on the head.
    grid->addWidget(m_button, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    connect(m_button, &QAbstractButton::clicked, this, [this] { onBtnAction(m_button); });
    awakeFromNib();
}

// Runs at the end of the constructor, since it needs the button. Until an item is set the toggle
// is off and disabled, so no request can go out without one.
void EuiOtherPluginCell::awakeFromNib()
{
    Flintwell::setFlintwellDefaultStyle(m_button);
    setButtonState(false);
    m_button->setEnabled(false);
}

void EuiOtherPluginCell::setButtonState(bool on)
{
    m_button->setChecked(on);
    m_button->setText(on ? kRemoveTitle : kInstallTitle);
}

// A null item is stored, but the labels and the button keep what they last showed.
void EuiOtherPluginCell::setObjectValue(const std::shared_ptr<EuiXml_AItem>& item)
{
    m_objectValue = item;
    if (!item)
        return;
    // Labels lay out all they are given: what a row shows is capped.
    m_name->setText(platform::elidedText(item->name.value_or(QString())));
    m_ver->setText(platform::elidedText(item->ver.value_or(QString())));
    m_descript->setText(tabs::shownDescript(item->desc.value_or(QString())));
    setButtonState(item->installed);
    // Setting the checked state in code does not emit clicked, so filling a row sends no request.
    m_button->setEnabled(item->checked && !item->busy);
}

void EuiOtherPluginCell::onBtnAction(QAbstractButton* sender)
{
    if (!sender)
        return;
    // A checkable button has flipped before clicked arrives, so the text follows the new state,
    // ahead of any answer from the delegate.
    m_button->setText(sender->isChecked() ? kRemoveTitle : kInstallTitle);
    // Held: the delegate may reload the table, which lets this row go.
    const std::shared_ptr<platform::JSONModel> item = m_objectValue;
    sendCellToggle(m_delegate, sender->isChecked(), item, this);
}
