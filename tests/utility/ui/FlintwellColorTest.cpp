/*
 * Checks that colours parsed from text or unpacked from integers have the right four channels.
 * Expected values are written as bytes from 0 to 255 and compared by expectColor(), which names
 * the failing input.
 */
#include <gtest/gtest.h>

#include "utility/ui/FlintwellColor.h"

using namespace Flintwell;

namespace {

struct Rgba {
    int r, g, b, a;
};

void expectColor(const QColor& c, Rgba want, const char* what)
{
    // One byte step is about 0.0039, so the tolerance of 0.0001 absorbs float rounding but still
    // catches a channel that is off by one.
    EXPECT_NEAR(c.redF(), want.r / 255.0, 1e-4) << what;
    EXPECT_NEAR(c.greenF(), want.g / 255.0, 1e-4) << what;
    EXPECT_NEAR(c.blueF(), want.b / 255.0, 1e-4) << what;
    EXPECT_NEAR(c.alphaF(), want.a / 255.0, 1e-4) << what;
}

TEST(ColorWithHexString, ReadsTheTextsItAcceptsAndGivesClearForTheRest)
{
    const Rgba green{0, 173, 95, 255};
    const Rgba clear{0, 0, 0, 0};
    const struct {
        // With eight digits the first pair is alpha: 8000AD5F gives 0x80 = 128, then 0, 173, 95.
        // Six digits give alpha 255. Rejected text gives clear, alpha 0, which differs from the
        // opaque black of GGGGGG.
        const char* text;
        Rgba want;
    } cases[] = {
        {"#00AD5F", green},
        {"0x00ad5f", green},
        {"00AD5F", green},
        {"#8000AD5F", {0, 173, 95, 128}},
        {"0x#00AD5F", green},        // "0X" comes off first, then "#"
        {" \t#00ad5f\n", green},     // white space and line breaks trimmed
        {"0x8000ad5f", {0, 173, 95, 128}},
        {"#FFF", clear},             // under 6 characters before any prefix is removed
        {"#FFFFF", clear},           // 5 left after the "#"
        {"#00AD5", clear},
        {"#00AD5F0", clear},         // 7
        {"#00AD5F001", clear},       // 9
        {"", clear},
        {"1G2G3G", {1, 2, 3, 255}},  // leading hexadecimal digits of each pair count
        {"GGGGGG", {0, 0, 0, 255}},
        {"#ff0000", {255, 0, 0, 255}},
    };
    for (const auto& c : cases)
        expectColor(colorWithHexString(QString::fromUtf8(c.text)), c.want, c.text);
}

TEST(ColorWithPackedValues, TakesTheBytesTheirPlacesName)
{
    expectColor(colorWithRGBValue(0x00AD5F), {0, 173, 95, 255}, "rgb");
    expectColor(colorWithRGBValue(0xFF00AD5F), {0, 173, 95, 255}, "rgb ignores bits above 23");
    expectColor(colorWithARGBValue(0x8000AD5F), {0, 173, 95, 128}, "argb");
    expectColor(colorWithARGBValue(0x00123456), {0x12, 0x34, 0x56, 0}, "argb transparent");
}

} // namespace
