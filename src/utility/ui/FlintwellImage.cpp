/*
 * Redraws images at new sizes slice by slice, and finds named images. The two stretch functions
 * only work out matching source and target rectangles in points; drawPieces() converts the source
 * side to pixels and paints onto a clear canvas from blankImage(). A named image is looked for as
 * SVG, then as PNG, then as a built-in drawing, and a file that exists but yields a null image
 * also leads on to the next step.
 */
#include "utility/ui/FlintwellImage.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <array>
#include <cmath>
#include <vector>

namespace Flintwell {

namespace {

struct Piece {
    QRectF target;  // in the result, points
    QRectF source;  // in the source, points
};

QSizeF pointSize(const QImage& image)
{
    return image.deviceIndependentSize();
}

QImage blankImage(QSizeF points, qreal dpr)
{
    // Rounded up so that a partly covered pixel still exists: 10.5 points at ratio 1.5 make 15.75,
    // so 16 pixels. The small subtraction keeps a rounding error such as 30.0000001 from becoming
    // 31.
    const QSize pixels(int(std::ceil(points.width() * dpr - 1e-6)), int(std::ceil(points.height() * dpr - 1e-6)));
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set before any painting, painters on this image work in points.
    image.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialised pixels, which would show wherever nothing is drawn.
    image.fill(Qt::transparent);
    return image;
}

// Draws each piece of the source, once, scaled to its target; nothing is tiled.
QImage drawPieces(const QImage& source, QSizeF size, const std::vector<Piece>& pieces)
{
    const qreal dpr = source.isNull() ? 1.0 : source.devicePixelRatio();
    QImage result = blankImage(size, dpr);
    // A null source with a usable size gives a blank, transparent image, not a null one.
    if (result.isNull() || source.isNull())
        return result;
    const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const Piece& piece : pieces) {
        // Zero insets, or insets that fill the whole size, leave slices without area.
        if (piece.target.width() <= 0 || piece.target.height() <= 0 || piece.source.width() <= 0
            || piece.source.height() <= 0)
            continue;
        // drawImage takes the source rectangle in the image's own pixels.
        const QRectF sourcePixels(piece.source.topLeft() * dpr, piece.source.size() * dpr);
        // The target stays in points because the painter applies the result's ratio. At ratio 2,
        // an unscaled 5-point slice reads 10 source pixels and fills 10 result pixels, so no
        // detail is lost.
        painter.drawImage(piece.target, src, sourcePixels);
    }
    return result;
}

// Insets scaled down together, per direction, until they fit the size.
EdgeInsets fitted(EdgeInsets in, QSizeF size)
{
    // Negative insets go first, or they could hide an oversized partner: -10 and 50 add up to 40
    // and would pass for a width of 45.
    in.top = qMax(0.0, in.top);
    in.left = qMax(0.0, in.left);
    in.bottom = qMax(0.0, in.bottom);
    in.right = qMax(0.0, in.right);
    if (in.left + in.right > size.width()) {
        // The sum exceeds a width that is not negative, so the divisor is above 0. Insets of 5 and
        // 5 in a width of 8 give 0.8, so both become 4 and the middle vanishes.
        const double f = size.width() / (in.left + in.right);
        in.left *= f;
        in.right *= f;
    }
    if (in.top + in.bottom > size.height()) {
        const double f = size.height() / (in.top + in.bottom);
        in.top *= f;
        in.bottom *= f;
    }
    return in;
}

// The nine slices, row by row from the top (Qt's y grows downwards).
std::array<QRectF, 9> nineSlices(QSizeF size, const EdgeInsets& in)
{
    const double w = size.width(), h = size.height();
    const double t = in.top, l = in.left, b = in.bottom, r = in.right;
    // Insets that went through fitted() keep these from going below 0, apart from rounding, and
    // drawPieces() drops such slices.
    const double midW = w - l - r, midH = h - t - b;
    return {QRectF(0, 0, l, t),         QRectF(l, 0, midW, t),         QRectF(w - r, 0, r, t),
            QRectF(0, t, l, midH),      QRectF(l, t, midW, midH),      QRectF(w - r, t, r, midH),
            QRectF(0, h - b, l, b),     QRectF(l, h - b, midW, b),     QRectF(w - r, h - b, r, b)};
}

// ---- drawings used while the resources lack an image ----

QImage drawFallback(const QString& name, QSizeF size)
{
    const bool tip = name == QLatin1String("success") || name == QLatin1String("failed");
    const bool button = name == QLatin1String("btn_primary_hover") || name == QLatin1String("btn_secondary_hover");
    if (!tip && !button)
        return {};
    if (size.isEmpty())
        size = tip ? QSizeF(37, 37) : QSizeF(40, 24);
    // qGuiApp is null until the application object exists; the ratio is then 1.
    QImage image = blankImage(size, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    if (image.isNull())
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), size);
    if (tip) {
        const bool success = name == QLatin1String("success");
        p.setPen(Qt::NoPen);
        p.setBrush(success ? QColor(0x2E, 0xB8, 0x6B) : QColor(0xE0, 0x4B, 0x43));
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        // The stroke and the points below are fractions of the size, so the sign scales as a
        // whole; at 37 points the stroke is about 3.4 wide.
        QPen pen(Qt::white, size.width() / 11.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double w = size.width(), h = size.height();
        if (success) {
            QPainterPath check;
            check.moveTo(w * 0.28, h * 0.52);
            check.lineTo(w * 0.44, h * 0.68);
            check.lineTo(w * 0.73, h * 0.36);
            p.drawPath(check);
        } else {
            p.drawLine(QPointF(w * 0.34, h * 0.34), QPointF(w * 0.66, h * 0.66));
            p.drawLine(QPointF(w * 0.66, h * 0.34), QPointF(w * 0.34, h * 0.66));
        }
    } else {
        const bool primary = name == QLatin1String("btn_primary_hover");
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, primary ? QColor(0x3F, 0x8C, 0xE0) : QColor(0x2A, 0x64, 0xA8));
        fill.setColorAt(1, primary ? QColor(0x2B, 0x6F, 0xC0) : QColor(0x1E, 0x4E, 0x88));
        p.setPen(QPen(QColor(255, 255, 255, 50), 1));
        p.setBrush(fill);
        // The half-point inset keeps the 1-point outline inside the image and, at ratio 1, on
        // whole pixels.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    return image;
}

QImage renderSvg(const QString& path, QSizeF size)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    const QSizeF points = size.isEmpty() ? QSizeF(renderer.defaultSize()) : size;
    QImage image = blankImage(points, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    // Also reached when no size was asked for and the SVG's default size is empty; imageNamed()
    // then tries the PNG.
    if (image.isNull())
        return image;
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), points));
    return image;
}

} // namespace

QImage stretchableImageWithSize(const QImage& source, QSizeF size, const EdgeInsets& insets)
{
    if (size.isEmpty())
        return {};
    const QSizeF sourceSize = pointSize(source);
    // Insets are fitted to the source and the target separately, so a small target shrinks the
    // corners too: 5-point corners of a 40-point source become 4 points on an 8-point target.
    const std::array<QRectF, 9> from = nineSlices(sourceSize, fitted(insets, sourceSize));
    const std::array<QRectF, 9> to = nineSlices(size, fitted(insets, size));
    std::vector<Piece> pieces;
    pieces.reserve(9);
    // Slices pair up by index, which holds because nineSlices() lists both sets in the same order.
    for (size_t i = 0; i < 9; ++i)
        pieces.push_back({to[i], from[i]});
    return drawPieces(source, size, pieces);
}

QImage stretchableImageWithLeftCapWidth(const QImage& source, float leftCapWidth, float middleWidth,
                                        float rightCapWidth)
{
    const double l = qMax(0.0f, leftCapWidth), m = qMax(0.0f, middleWidth), r = qMax(0.0f, rightCapWidth);
    const QSizeF sourceSize = pointSize(source);
    const double w = sourceSize.width(), h = sourceSize.height();
    const QSizeF size(l + m + r, h);
    if (size.isEmpty())
        return {};
    // With a source 30 wide, caps of 10 and a middle of 50, source columns 10 to 20 are stretched
    // to 50 and the result is 70 wide. Caps that together reach or exceed the source's width leave
    // the middle nothing to read; drawPieces() skips it and that part stays transparent.
    return drawPieces(source, size,
                      {{QRectF(0, 0, l, h), QRectF(0, 0, l, h)},
                       {QRectF(l, 0, m, h), QRectF(l, 0, w - r - l, h)},
                       {QRectF(l + m, 0, r, h), QRectF(w - r, 0, r, h)}});
}

QImage imageNamed(const QString& name, QSizeF size)
{
    const QString base = QStringLiteral(":/images/") + name;
    if (QFile::exists(base + QLatin1String(".svg"))) {
        QImage image = renderSvg(base + QLatin1String(".svg"), size);
        if (!image.isNull())
            return image;
    }
    if (QFile::exists(base + QLatin1String(".png"))) {
        QImage image(base + QLatin1String(".png"));
        // The size is in points while scaled() takes pixels, hence the ratio: 20 points at ratio 2
        // need 40 pixels. The proportions follow the requested size, not the file.
        if (!image.isNull())
            return size.isEmpty() ? image : image.scaled((size * image.devicePixelRatio()).toSize(),
                                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return drawFallback(name, size);
}

} // namespace Flintwell
