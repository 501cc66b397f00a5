/*
 * Puts busy and tip overlays on a widget through platform::ProgressOverlay and keeps no list of
 * its own: hiding and reuse both ask that class which overlays the view has. The one piece of
 * shared state is the tip delay, read at each tip and changed through its setter.
 */
#include "utility/ui/FlintwellOverlay.h"

#include <QLabel>
#include <QPixmap>

#include "utility/ui/FlintwellFont.h"
#include "utility/ui/FlintwellImage.h"

namespace Flintwell {

namespace {

double g_tipDelay = 2.0;
constexpr int kTipImageSize = 37;

} // namespace

platform::ProgressOverlay* showProgressOverlay(QWidget* view)
{
    if (!view)
        return nullptr;
    auto* overlay = new platform::ProgressOverlay(view);
    overlay->showAnimated(true);
    return overlay;
}

void hideProgressOverlays(QWidget* view)
{
    for (platform::ProgressOverlay* overlay : platform::ProgressOverlay::allOverlaysForView(view)) {
        overlay->setRemoveFromSuperViewOnHide(true);
        overlay->hideAnimated(true);
    }
}

platform::ProgressOverlay* showTipOverlay(QWidget* view, const QString& imageName, const QString& text)
{
    if (!view)
        return nullptr;
    platform::ProgressOverlay* overlay = platform::ProgressOverlay::overlayForView(view);
    // Kept in a variable because overlay is non-null after the next step, and showAnimated must
    // run just for an overlay made here.
    const bool isNew = !overlay || overlay->isFinished();
    if (isNew)
        overlay = new platform::ProgressOverlay(view);

    auto* image = new QLabel;
    image->setFixedSize(kTipImageSize, kTipImageSize);
    image->setAlignment(Qt::AlignCenter);
    const QImage picture = imageNamed(imageName, QSizeF(kTipImageSize, kTipImageSize));
    // A picture that cannot be loaded leaves an empty 37 by 37 label, and the text is still shown.
    if (!picture.isNull())
        image->setPixmap(QPixmap::fromImage(picture));
    overlay->setCustomView(image);
    overlay->setMode(platform::ProgressOverlay::Mode::CustomView);
    overlay->setLabelText(text);
    overlay->setLabelFont(systemFontOfSize(14));

    if (isNew)
        overlay->showAnimated(true);
    overlay->hideAfterDelay(g_tipDelay, true);
    return overlay;
}

double tipOverlayDelay()
{
    return g_tipDelay;
}

void setTipOverlayDelay(double seconds)
{
    g_tipDelay = seconds;
}

} // namespace Flintwell
