/*
 * Gives a button a custom look through a child object that intercepts its paint events. Styling a
 * button creates that object or hands new images to the one already there, then sets white text
 * through the palette. The look keeps the original images and a stretched copy of each, remade on
 * resize, so painting only picks a copy by the button's state and lets the style draw the label on
 * top.
 */
#include "utility/ui/FlintwellButton.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "utility/ui/FlintwellImage.h"

namespace Flintwell {

namespace {

const EdgeInsets kButtonInsets{5, 5, 5, 5};

// Kept on the button (as its child) and painting it in place of the style.
class ButtonLook : public QObject {
public:
    ButtonLook(QAbstractButton* button, QImage image, QImage alternate)
        : QObject(button), m_button(button), m_image(std::move(image)), m_alternate(std::move(alternate))
    {
        // setFlintwellStyleWithImage() finds the look by this name and casts it unchecked, so both
        // texts must match and no other child may use the name. Without a match, each call would
        // stack another filter.
        setObjectName(QStringLiteral("qm_flintwellLook"));
        restretch();
        button->installEventFilter(this);
        button->setAttribute(Qt::WA_Hover);
        button->update();
    }

    void setImages(QImage image, QImage alternate)
    {
        m_image = std::move(image);
        m_alternate = std::move(alternate);
        restretch();
        m_button->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_button)
            return false;
        if (event->type() == QEvent::Resize) {
            restretch();
        } else if (event->type() == QEvent::Paint) {
            paint();
            // Ends the event here; passed on, the button's own painting would cover the images. A
            // resize is passed on, as the button needs it too.
            return true;
        }
        return false;
    }

private:
    void restretch()
    {
        // Stretching starts from the originals each time, so repeated resizing adds no scaling
        // loss. An empty size gives null copies, which paint() skips.
        const QSizeF size = m_button->size();
        m_stretched = m_image.isNull() ? QImage() : stretchableImageWithSize(m_image, size, kButtonInsets);
        m_stretchedAlternate =
            m_alternate.isNull() ? QImage() : stretchableImageWithSize(m_alternate, size, kButtonInsets);
    }

    void paint()
    {
        QPainter painter(m_button);
        const bool pushedIn = m_button->isDown() || m_button->isChecked();
        const QImage& background = pushedIn ? m_stretchedAlternate : m_stretched;
        if (!m_button->isEnabled())
            painter.setOpacity(0.5);
        if (!background.isNull())
            painter.drawImage(QRectF(m_button->rect()), background);
        // Full strength again for the label: its disabled colour already has its alpha halved by
        // setTextColor(), and a second halving would leave a quarter.
        painter.setOpacity(1.0);

        QStyleOptionButton option;
        // Copies the button's palette, which is how the colour from setTextColor() reaches the
        // label.
        option.initFrom(m_button);
        option.text = m_button->text();
        option.icon = m_button->icon();
        option.iconSize = m_button->iconSize();
        option.features = QStyleOptionButton::None;
        option.state |= pushedIn ? QStyle::State_Sunken : QStyle::State_Raised;
        if (m_button->isChecked())
            option.state |= QStyle::State_On;
        option.rect = m_button->rect();
        m_button->style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, m_button);
    }

    QAbstractButton* m_button;
    QImage m_image, m_alternate;
    QImage m_stretched, m_stretchedAlternate;
};

} // namespace

void setFlintwellDefaultStyle(QAbstractButton* button)
{
    setFlintwellStyleWithImage(button, imageNamed(QStringLiteral("btn_primary_hover")),
                               imageNamed(QStringLiteral("btn_secondary_hover")));
}

void setFlintwellStyleWithImage(QAbstractButton* button, const QImage& image, const QImage& alternateImage)
{
    if (!button)
        return;
    // Found by name: ButtonLook has no meta-object of its own to cast by.
    if (auto* look = button->findChild<QObject*>(QStringLiteral("qm_flintwellLook"), Qt::FindDirectChildrenOnly))
        static_cast<ButtonLook*>(look)->setImages(image, alternateImage);
    else
        new ButtonLook(button, image, alternateImage);
    // Runs on each call, so a colour set earlier is lost when the images are changed.
    setTextColor(button, Qt::white);
}

void setTextColor(QAbstractButton* button, const QColor& color)
{
    if (!button)
        return;
    QPalette palette = button->palette();
    QColor disabled = color;
    // Relative to the given colour: an alpha of 0.8 becomes 0.4 while disabled.
    disabled.setAlphaF(color.alphaF() * 0.5f);
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText}) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    button->setPalette(palette);
}

} // namespace Flintwell
