/*
 * Checks how a BigFoot file list is read from XML into add-on and file models, and what those
 * models derive from their fields. parse() goes through the whole XML reader, while addOnFrom()
 * fills a single add-on from a dictionary with the same dashed keys, for the tests of its texts
 * and its row height. Optional fields matter throughout: a missing value and an empty one give
 * different results.
 */
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "sources/bigfoot/BigFootFileList.h"
#include "sources/common/DescribedRow.h"

namespace {

// Gives null when the data is not XML or does not fit the model, so tests check the pointer before
// using it.
std::shared_ptr<BigFootFileList> parse(const char* xml)
{
    return BigFootFileList::fromXmlData(QByteArray(xml));
}

std::shared_ptr<BigFootFileList_AddOnItem> addOnFrom(const QVariantMap& values)
{
    return BaseJSONModel::initWithDictionary<BigFootFileList_AddOnItem>(values);
}

} // namespace

// Attributes and child elements fill the same kind of field: Title-zhCN comes from an attribute,
// Notes-zhCN from an element. The dash in the key becomes "_" in the field's name.
TEST(BigFootFileList, ReadsAttributesAndChildrenWithDashedKeys)
{
    const auto list = parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<FileList version="3.1.0.42">
  <AddOn name="Foo" Title-zhCN="甲插件" Author="Ann" X-Revision="12" Title_zhTW="ignored">
    <Notes-zhCN>简介</Notes-zhCN>
    <File path="Foo.toc" checksum="AA"/>
    <File path="libs\sub\a.lua" checksum="bb"/>
  </AddOn>
  <AddOn name="Bar" LoadOnDemand="1">
    <File path="Bar.toc" checksum="cc"/>
    <File path="Bar.lua" checksum=""/>
  </AddOn>
</FileList>)");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->version, QStringLiteral("3.1.0.42"));
    ASSERT_TRUE(list->AddOn);
    ASSERT_EQ(list->AddOn->size(), 2);
    const auto& foo = *list->AddOn->at(0);
    EXPECT_EQ(foo.name, QStringLiteral("Foo"));
    EXPECT_EQ(foo.Title_zhCN, QStringLiteral("甲插件"));
    EXPECT_EQ(foo.X_Revision, QStringLiteral("12"));
    EXPECT_EQ(foo.Notes_zhCN, QStringLiteral("简介"));
    // A key spelled with "_" in the document is not read.
    EXPECT_FALSE(foo.Title_zhTW);
    ASSERT_TRUE(foo.File);
    ASSERT_EQ(foo.File->size(), 2);
    // path() turns backslashes into slashes, while storedPath() keeps the text as the document has
    // it.
    EXPECT_EQ(foo.File->at(1)->path(), QStringLiteral("libs/sub/a.lua"));
    EXPECT_EQ(foo.File->at(1)->storedPath(), QStringLiteral("libs\\sub\\a.lua"));
    EXPECT_EQ(foo.File->at(0)->path(), QStringLiteral("Foo.toc"));
    EXPECT_EQ(list->allPluginDirs(), (QStringList{"Foo", "Bar"}));
}

// A lone child element must still become a list, so that code walking AddOn or File needs no
// second form.
TEST(BigFootFileList, SingleAddOnAndSingleFileAreListsOfOne)
{
    const auto list = parse(R"(<FileList><AddOn name="Solo"><File path="Solo.toc" checksum="aa"/></AddOn></FileList>)");
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->AddOn);
    ASSERT_EQ(list->AddOn->size(), 1);
    ASSERT_TRUE(list->AddOn->at(0)->File);
    EXPECT_EQ(list->AddOn->at(0)->File->size(), 1);
}

TEST(BigFootFileList, DocumentsWithoutAddOnsOrNoDocumentAtAll)
{
    const auto versionOnly = parse(R"(<FileList version="1"/>)");
    ASSERT_TRUE(versionOnly);
    // No add-on leaves the list unset, not empty, and allPluginDirs() has to cope with that.
    EXPECT_FALSE(versionOnly->AddOn);
    EXPECT_TRUE(versionOnly->allPluginDirs().isEmpty());

    EXPECT_FALSE(parse(""));
    EXPECT_FALSE(parse("PK\x03\x04 not xml"));
    // A text where the add-on list belongs fails the whole model.
    EXPECT_FALSE(parse("<FileList><AddOn>text only</AddOn></FileList>"));
}

TEST(BigFootFileList, AllPluginDirsKeepsDuplicatesLeavesOutNamelessAndIsKept)
{
    const auto list = parse(R"(<FileList>
  <AddOn name="Foo"/><AddOn Title-zhCN="no name"/><AddOn name=""/><AddOn name="Foo"/>
</FileList>)");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->AddOn->size(), 4);
    const QStringList& first = list->allPluginDirs();
    EXPECT_EQ(first, (QStringList{"Foo", "Foo"}));
    // The list is built at the first call and kept. A later change of a name does not reach it,
    // and the reference taken above stays valid.
    list->AddOn->at(0)->name = QStringLiteral("Changed");
    EXPECT_EQ(&list->allPluginDirs(), &first);
    EXPECT_EQ(list->allPluginDirs(), (QStringList{"Foo", "Foo"}));
    // A missing name and an empty one both give no folder name, which is why four add-ons yield
    // two folders.
    EXPECT_FALSE(list->AddOn->at(1)->folderName());
    EXPECT_FALSE(list->AddOn->at(2)->folderName());
}

TEST(BigFootFileList, DescriptionParts)
{
    struct Case {
        QVariantMap values;
        QString des;
    } cases[] = {
        {{{"name", "Foo"}, {"Dependencies", "Bar"}, {"LoadOnDemand", "1"}, {"Notes-zhCN", "N"}},
         "Foo\n依赖Bar\t可按需加载\nN"},
        {{{"name", "Foo"}, {"X-Revision", "7"}}, "Foo\n7修订\t必须加载\n"},
        {{{"LoadOnDemand", "1"}}, "可按需加载\n"},
        {{{"LoadOnDemand", "0"}}, "必须加载\n"},
        {{{"LoadOnDemand", ""}}, "必须加载\n"},
        {{{"LoadOnDemand", "yes"}}, "必须加载\n"},
        {{}, "必须加载\n"},
        // An empty value is present.
        {{{"name", ""}, {"Dependencies", ""}}, "\n依赖\t必须加载\n"},
        // Values are inserted as they are, never read as a format.
        {{{"name", "%1"}, {"Dependencies", "%2"}}, "%1\n依赖%2\t必须加载\n"},
    };
    for (const Case& c : cases) {
        const auto item = addOnFrom(c.values);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->des(), c.des) << c.des.toStdString();
    }
}

TEST(BigFootFileList, ToStringSummary)
{
    const auto item = addOnFrom({{"Title-zhCN", "甲"}, {"X-Revision", "3"}, {"LoadOnDemand", "1"}, {"Notes-zhCN", "N"}});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->toString(), QStringLiteral("甲 \t 作者：未知\n依赖：无\t修订：3\t按需加载：是\n描述：N"));
}

TEST(BigFootFileList, RowHeightFollowsTheWrappedDescription)
{
    const auto shortItem = addOnFrom({{"name", "Foo"}});
    ASSERT_TRUE(shortItem);
    // Two lines ("Foo", the load line) plus the trailing line break.
    const QFontMetricsF metrics(tabs::descriptionFont());
    const float oneLineHeight = tabs::describedRowHeight(QStringLiteral("x"));
    // A row is the height of its text plus 30; the tolerance of 1 leaves room for rounding.
    EXPECT_NEAR(oneLineHeight, metrics.height() + 30.0, 1.0);
    EXPECT_GT(shortItem->heightForCell(), oneLineHeight);

    // A long note wraps at width 473 and makes the row taller.
    const auto longItem = addOnFrom({{"name", "Foo"}, {"Notes-zhCN", QString(400, QChar(0x5B57))}});
    ASSERT_TRUE(longItem);
    EXPECT_GT(longItem->heightForCell(), shortItem->heightForCell() + 3 * metrics.height());
}
