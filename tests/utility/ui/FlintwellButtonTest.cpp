/*
 * Checks the look helpers on real Qt buttons, through the palette and font they leave behind and
 * through the pixels of a grabbed button. Image backgrounds are plain colours, so a single pixel
 * tells which image was drawn. Nothing is shared between tests; each makes its own buttons.
 */
#include <QCheckBox>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include "utility/ui/FlintwellButton.h"

using namespace Flintwell;

namespace {

// A 20x20 image of one colour, smaller than the buttons it is drawn on, so a background has to be
// scaled to reach their far corners.
QImage solid(QColor color)
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

TEST(ButtonLook, TextColourChangesOnlyTheColourOfABoldTitle)
{
    // Both kinds are needed because a push button draws its title with ButtonText and a check box
    // with WindowText.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{new QPushButton, new QCheckBox}) {
        std::unique_ptr<QAbstractButton> owner(button);
        button->setText(QStringLiteral("全部更新（未选中的将不会更新）"));
        QFont bold = button->font();
        bold.setBold(true);
        bold.setPixelSize(15);
        button->setFont(bold);
        setTextColor(button, Qt::white);
        EXPECT_TRUE(button->font().bold());
        EXPECT_EQ(button->font().pixelSize(), 15);
        EXPECT_EQ(button->text(), QStringLiteral("全部更新（未选中的将不会更新）"));
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(button->palette().color(group, QPalette::ButtonText), QColor(Qt::white));
            EXPECT_EQ(button->palette().color(group, QPalette::WindowText), QColor(Qt::white));
        }
        // Disabled text is the same call's work at about half opacity, 128 of 255.
        EXPECT_NEAR(button->palette().color(QPalette::Disabled, QPalette::ButtonText).alpha(), 128, 1);
    }
}

TEST(ButtonLook, DrawsTheNormalImageAndTheAlternateOneWhenOn)
{
    QPushButton button(QStringLiteral("更新"));
    button.setCheckable(true);
    button.resize(120, 32);
    setFlintwellStyleWithImage(&button, solid(QColor(10, 120, 200)), solid(QColor(200, 60, 30)));
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::white));

    const QPoint corner(2, 2);  // background only, away from the title
    EXPECT_EQ(button.grab().toImage().pixelColor(corner), QColor(10, 120, 200));
    button.setChecked(true);
    EXPECT_EQ(button.grab().toImage().pixelColor(corner), QColor(200, 60, 30));

    // Resized by a layout afterwards: the background still fills the button.
    button.setChecked(false);
    // At a pixel ratio of 1 the sample below lies at 297, 57, which a background still sized
    // 120x32 would not cover.
    button.resize(300, 60);
    const QImage wide = button.grab().toImage();
    EXPECT_EQ(wide.pixelColor(wide.width() - 3, wide.height() - 3), QColor(10, 120, 200));

    // Applying the look again replaces the images rather than stacking looks.
    setFlintwellStyleWithImage(&button, solid(QColor(0, 200, 0)), QImage());
    EXPECT_EQ(button.grab().toImage().pixelColor(corner), QColor(0, 200, 0));
    // The look is a named child of the button, so a second one left behind by the repeated call
    // would be counted here.
    EXPECT_EQ(button.findChildren<QObject*>(QStringLiteral("qm_flintwellLook")).size(), 1);
}

TEST(ButtonLook, DefaultStyleUsesTheNamedImagesAndWhiteTitles)
{
    QPushButton button(QStringLiteral("开始更新"));
    button.resize(100, 30);
    setFlintwellDefaultStyle(&button);
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::white));
    const QImage shown = button.grab().toImage();
    EXPECT_GT(shown.pixelColor(50, 4).alpha(), 0);  // a background was drawn
}

} // namespace
