/*
 * Checks the rich text a SelectAllBox builds for its title and which actions make it emit clicked.
 * State set by code stays silent, while mouse clicks on label or box toggle it and are reported
 * unless it is disabled.
 */
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "sources/common/SelectAllBox.h"

TEST(SelectAllBox, TwoColourTitleAndClicksFromTheUserOnly)
{
    tabs::SelectAllBox box;
    box.show();
    box.setTitle(QStringLiteral("全部更新（未选中的将不会更新）"), QStringLiteral("未选中的将不会更新"));
    EXPECT_EQ(box.label()->text(),
              QStringLiteral("<span style=\"color:#ffffff\">全部更新（<span style=\"color:#00ff00\">"
                             "未选中的将不会更新</span>）</span>"));
    // Markup in a title is escaped and shown as text; an empty second part colours nothing.
    box.setTitle(QStringLiteral("<b>&</b>"), QString());
    EXPECT_EQ(box.label()->text(), QStringLiteral("<span style=\"color:#ffffff\">&lt;b&gt;&amp;&lt;/b&gt;</span>"));

    QSignalSpy clicked(&box, &tabs::SelectAllBox::clicked);
    box.setChecked(true);
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(box.label(), Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(box.checkState(), Qt::Unchecked);
    QTest::mouseClick(box.box(), Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(box.checkState(), Qt::Checked);
    box.setEnabled(false);
    QTest::mouseClick(box.label(), Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
}
