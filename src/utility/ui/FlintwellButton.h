#pragma once

#include <QColor>
#include <QImage>

class QAbstractButton;

// The program's button look.
namespace Flintwell {

// setFlintwellStyleWithImage with the images "btn_primary_hover" (normal)
// and "btn_secondary_hover" (pressed or on).
void setFlintwellDefaultStyle(QAbstractButton* button);

// Draws the button over its images, stretched to the button's size with
// 5-point borders kept: the normal image, or the alternate one while the
// button is pressed or checked; the title (and icon) centred on top, in
// white. A null image leaves that state without a background. The images are
// stretched when the look is applied and again whenever the button's size
// changes (layouts size buttons after they are made).
void setFlintwellStyleWithImage(QAbstractButton* button, const QImage& image, const QImage& alternateImage);

// Recolours the title in every state (disabled at half strength), keeping
// its font and every other attribute.
void setTextColor(QAbstractButton* button, const QColor& color);

} // namespace Flintwell
