#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

// Images stretched by slicing, and the application's named images.
//
// Sizes and insets are in device-independent pixels (points); an image with
// a device pixel ratio above 1 is sliced at its full resolution and the
// result keeps that ratio.
namespace Flintwell {

// Widths of the fixed border slices, in the order top, left, bottom, right.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// Nine-part stretch: the corners keep their pixels, the top and bottom edges
// stretch across, the left and right edges up and down, the centre both ways.
// Insets that do not fit the source or the target are scaled down together
// until they do. An empty target gives a null image.
QImage stretchableImageWithSize(const QImage& source, QSizeF size, const EdgeInsets& insets);

// Three-part stretch across: a left cap and a right cap at their widths from
// the source's left and right ends, and the source's middle scaled to
// `middleWidth`; the result is left + middle + right wide and as high as the
// source. Negative widths count as 0; a result of no width is a null image.
QImage stretchableImageWithLeftCapWidth(const QImage& source, float leftCapWidth, float middleWidth,
                                        float rightCapWidth);

// The application's image of that name: ":/images/<name>.svg" (drawn at
// `size`, or at its own size when `size` is empty), else
// ":/images/<name>.png". The images the program names ("success", "failed",
// "btn_primary_hover", "btn_secondary_hover") fall back to a drawing of
// their own when the resources lack them; any other missing name gives a
// null image.
QImage imageNamed(const QString& name, QSizeF size = {});

} // namespace Flintwell
