/*
 * Sizes the application font in whole pixels, at least 1, as setPixelSize() needs a positive
 * value.
 */
#include "utility/ui/FlintwellFont.h"

#include <QApplication>

namespace Flintwell {

QFont systemFontOfSize(double points)
{
    QFont font = QApplication::font();
    font.setPixelSize(qMax(1, qRound(points)));
    return font;
}

} // namespace Flintwell
