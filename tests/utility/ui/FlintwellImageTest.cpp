/*
 * Checks image stretching and the lookup of images by name. The stretching tests draw a source
 * whose corners, edges and centre differ in colour, stretch it, and sample pixels on both sides of
 * the seams. A sample of the wrong colour therefore tells which part was moved or scaled wrongly.
 * Sizes and insets passed in are in logical units, while the sampled positions are real pixels.
 */
#include <QPainter>

#include <gtest/gtest.h>

#include "utility/ui/FlintwellImage.h"

using namespace Flintwell;

namespace {

// A 20x20 image: a distinct opaque colour in each 5x5 corner, another on
// each edge band, a half-transparent centre.
QImage slicedSource(qreal dpr = 1.0)
{
    // With a ratio of 2 the image is 40 pixels wide and the corners 10, still 20 and 5 in logical
    // units.
    const int s = int(20 * dpr);
    QImage image(s, s, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 255, 128));
    QPainter p(&image);
    const int c = int(5 * dpr);
    p.fillRect(0, 0, s, c, Qt::green);          // top band
    p.fillRect(0, s - c, s, c, Qt::yellow);     // bottom band
    p.fillRect(0, 0, c, s, Qt::cyan);           // left band
    p.fillRect(s - c, 0, c, s, Qt::magenta);    // right band
    // The bands overlap at the corners, so the corners are painted last to cover them.
    p.fillRect(0, 0, c, c, Qt::red);            // corners
    p.fillRect(s - c, 0, c, c, Qt::darkRed);
    p.fillRect(0, s - c, c, c, Qt::darkGreen);
    p.fillRect(s - c, s - c, c, c, Qt::darkBlue);
    p.end();
    // Set only after painting: a painter opened on an image with a ratio of 2 would scale the
    // pixel coordinates above a second time.
    image.setDevicePixelRatio(dpr);
    return image;
}

const EdgeInsets kFive{5, 5, 5, 5};

TEST(StretchableImage, NinePartToItsOwnSizeIsTheSource)
{
    const QImage source = slicedSource();
    // No part needs scaling at this size, so the result must match pixel for pixel, including the
    // half-transparent centre.
    const QImage result = stretchableImageWithSize(source, QSizeF(20, 20), kFive);
    EXPECT_EQ(result, source);
    // Uneven insets too.
    EXPECT_EQ(stretchableImageWithSize(source, QSizeF(20, 20), EdgeInsets{3, 7, 2, 6}), source);
}

TEST(StretchableImage, NinePartKeepsCornersAndStretchesEdgesAndCentre)
{
    const QImage r = stretchableImageWithSize(slicedSource(), QSizeF(80, 40), kFive);
    ASSERT_EQ(r.size(), QSize(80, 40));
    // Corners keep their size: 5 pixels of corner colour, then edge colour.
    EXPECT_EQ(r.pixelColor(0, 0), QColor(Qt::red));
    // Corners fill columns 0-4 and 75-79 and rows 0-4 and 35-39, so this is the last red pixel on
    // the diagonal.
    EXPECT_EQ(r.pixelColor(4, 4), QColor(Qt::red));
    EXPECT_EQ(r.pixelColor(79, 0), QColor(Qt::darkRed));
    EXPECT_EQ(r.pixelColor(0, 39), QColor(Qt::darkGreen));
    EXPECT_EQ(r.pixelColor(79, 39), QColor(Qt::darkBlue));
    EXPECT_EQ(r.pixelColor(75, 35), QColor(Qt::darkBlue));
    // Column 74 is the last of the bottom edge; column 75 already belongs to the corner.
    EXPECT_EQ(r.pixelColor(74, 39), QColor(Qt::yellow));
    // Edges span the whole length between the corners.
    EXPECT_EQ(r.pixelColor(6, 2), QColor(Qt::green));
    EXPECT_EQ(r.pixelColor(73, 2), QColor(Qt::green));
    EXPECT_EQ(r.pixelColor(40, 37), QColor(Qt::yellow));
    EXPECT_EQ(r.pixelColor(2, 20), QColor(Qt::cyan));
    EXPECT_EQ(r.pixelColor(77, 34), QColor(Qt::magenta));
    // The centre keeps its translucency.
    EXPECT_EQ(r.pixelColor(40, 20).alpha(), 128);
}

TEST(StretchableImage, HighResolutionSourcesKeepTheirRatio)
{
    // 40x30 logical units at ratio 2 make 80x60 pixels, and an inset of 5 covers 10, so pixel 9 is
    // still corner and pixel 10 is edge.
    const QImage r = stretchableImageWithSize(slicedSource(2.0), QSizeF(40, 30), kFive);
    EXPECT_EQ(r.devicePixelRatio(), 2.0);
    EXPECT_EQ(r.size(), QSize(80, 60));
    EXPECT_EQ(r.pixelColor(9, 9), QColor(Qt::red));
    EXPECT_EQ(r.pixelColor(10, 5), QColor(Qt::green));
}

TEST(StretchableImage, TargetsSmallerThanTheInsetsAndEmptyOnes)
{
    // The insets need 10 units each way but only 6x4 are given, so the corners must shrink to fit.
    const QImage tiny = stretchableImageWithSize(slicedSource(), QSizeF(6, 4), kFive);
    ASSERT_EQ(tiny.size(), QSize(6, 4));
    EXPECT_EQ(tiny.pixelColor(0, 0), QColor(Qt::red));        // corners squeezed, still there
    EXPECT_EQ(tiny.pixelColor(5, 3), QColor(Qt::darkBlue));
    EXPECT_TRUE(stretchableImageWithSize(slicedSource(), QSizeF(0, 10), kFive).isNull());
    // Unlike an empty target, an empty source still gives an image of the requested size.
    const QImage fromNothing = stretchableImageWithSize(QImage(), QSizeF(10, 10), kFive);
    EXPECT_EQ(fromNothing.size(), QSize(10, 10));
}

TEST(StretchableImage, ThreePartKeepsTheCapsAndScalesTheMiddle)
{
    // Width is 5 + 30 + 5 = 40 and the height stays 20; the middle fills columns 5-34 and the
    // right cap starts at 35.
    const QImage r = stretchableImageWithLeftCapWidth(slicedSource(), 5, 30, 5);
    ASSERT_EQ(r.size(), QSize(40, 20));
    EXPECT_EQ(r.pixelColor(4, 10), QColor(Qt::cyan));
    EXPECT_EQ(r.pixelColor(5, 2), QColor(Qt::green));
    EXPECT_EQ(r.pixelColor(34, 2), QColor(Qt::green));
    EXPECT_EQ(r.pixelColor(35, 10), QColor(Qt::magenta));
    EXPECT_EQ(r.pixelColor(39, 0), QColor(Qt::darkRed));

    // Without a middle the caps touch: 5 + 0 + 5 = 10 columns, the right cap starting at 5.
    const QImage noMiddle = stretchableImageWithLeftCapWidth(slicedSource(), 5, 0, 5);
    ASSERT_EQ(noMiddle.size(), QSize(10, 20));
    EXPECT_EQ(noMiddle.pixelColor(5, 10), QColor(Qt::magenta));
    // A total width of zero or less gives a null image.
    EXPECT_TRUE(stretchableImageWithLeftCapWidth(slicedSource(), 0, 0, 0).isNull());
    EXPECT_TRUE(stretchableImageWithLeftCapWidth(slicedSource(), -4, 0, 0).isNull());
}

TEST(ImageNamed, TheProgramsImagesAlwaysExistOthersMayNot)
{
    for (const char* name : {"success", "failed", "btn_primary_hover", "btn_secondary_hover"}) {
        const QImage image = imageNamed(QString::fromLatin1(name));
        EXPECT_FALSE(image.isNull()) << name;
    }
    const QImage sized = imageNamed(QStringLiteral("success"), QSizeF(37, 37));
    // Compared in logical units, so the image may hold more pixels on a high resolution screen.
    EXPECT_EQ(sized.deviceIndependentSize(), QSizeF(37, 37));
    // One placeholder returned for every name would pass the null checks above but fail here.
    EXPECT_NE(imageNamed(QStringLiteral("success")), imageNamed(QStringLiteral("failed")));
    EXPECT_TRUE(imageNamed(QStringLiteral("no_such_image")).isNull());
}

} // namespace
