/*
 * Puts a check box without text and a rich-text label side by side and makes them act as one
 * control. A left release on the label is caught by the event filter and turned into a click of
 * the box, so both routes end in the box's clicked signal, which is passed on.
 */
#include "sources/common/SelectAllBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace tabs {

SelectAllBox::SelectAllBox(QWidget* parent)
    : QWidget(parent), m_box(new QCheckBox(this)), m_label(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_box);
    layout->addWidget(m_label, 1);
    m_label->setTextFormat(Qt::RichText);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_label->setCursor(Qt::PointingHandCursor);
    m_label->installEventFilter(this);
    connect(m_box, &QCheckBox::clicked, this, [this] { emit clicked(); });
}

void SelectAllBox::setTitle(const QString& title, const QString& greenPart)
{
    m_title = title;
    // An empty part is ruled out first, since indexOf finds an empty string at 0. For "Select all
    // (3)" and "3", `at` is 12 and the pieces are "Select all (", "3" and ")".
    const qsizetype at = greenPart.isEmpty() ? -1 : title.indexOf(greenPart);
    QString html;
    if (at < 0) {
        html = title.toHtmlEscaped();
    } else {
        html = title.left(at).toHtmlEscaped() + QStringLiteral("<span style=\"color:#00ff00\">")
               + greenPart.toHtmlEscaped() + QStringLiteral("</span>")
               + title.mid(at + greenPart.size()).toHtmlEscaped();
    }
    m_label->setText(QStringLiteral("<span style=\"color:#ffffff\">%1</span>").arg(html));
    m_box->setAccessibleName(title);
}

Qt::CheckState SelectAllBox::checkState() const
{
    return m_box->checkState();
}

void SelectAllBox::setChecked(bool on)
{
    m_box->setChecked(on);
}

bool SelectAllBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && isEnabled()) {
        // click() flips the box and emits clicked; setChecked would flip it silently.
        m_box->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tabs
