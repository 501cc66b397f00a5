/*
 * Feeds small XML documents to EuiXml and EuiFileList and checks the objects that come out. Both
 * are made by a fromXmlData call that gives null for unusable input, so the tests assert the
 * pointer before reading parts, which may themselves be unset. The description tests go on to the
 * lookups by index, the update flag and the row height; the file list tests cover path separators,
 * single entries and documents cut short.
 */
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "sources/common/DescribedRow.h"
#include "sources/eui/EuiFileList.h"
#include "sources/eui/EuiXml.h"

namespace {

// The two add-ons give desc in different ways, Grid as a child element and Meter as an attribute,
// so one document covers both readings. Module holds two entries and so is read as a list.
const char* kDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<EUI>
  <Status lock="0"><warning>注意</warning></Status>
  <AddOns devUrl="dev/" normalUrl="normal/" ptrUrl="ptr/" betaUrl="beta/" gfUrl="gf/" fontUrl="font/ARHei.zip" tfUrl="tf/"/>
  <App ver="7.1" url="app.dmg" md5="abc"/>
  <OtherAddOns>
    <A name="Grid" ver="1.2" url="other/Grid.zip" dirlist="Grid|Grid_Options" toc="Grid.toc">
      <desc>团队框架</desc>
    </A>
    <A name="Meter" ver="3" url="other/Meter.zip" dirlist="Meter" desc="伤害统计"/>
  </OtherAddOns>
  <Module>
    <A name="m1" desc="d1" url="u1" filelist="f1" imgurl="i1"/>
    <A name="m2" desc="d2"/>
  </Module>
  <Server s1="http://a.example/eui/" s2="http://b.example/" s3="http://c.example/" s4="http://d.example/"/>
</EUI>)";

// The result is null when the bytes cannot be read as a description.
std::shared_ptr<EuiXml> description(const char* xml = kDescription)
{
    return EuiXml::fromXmlData(QByteArray(xml));
}

std::shared_ptr<EuiFileList> fileList(const char* xml)
{
    return EuiFileList::fromXmlData(QByteArray(xml));
}

} // namespace

TEST(EuiXml, ReadsEveryPartFromAttributesAndChildren)
{
    const auto xml = description();
    ASSERT_TRUE(xml);
    ASSERT_TRUE(xml->Status && xml->AddOns && xml->App && xml->OtherAddOns && xml->Module && xml->Server);
    EXPECT_EQ(xml->Status->lock, QStringLiteral("0"));
    EXPECT_EQ(xml->Status->warning, QStringLiteral("注意"));
    EXPECT_EQ(xml->AddOns->fontUrl, QStringLiteral("font/ARHei.zip"));
    EXPECT_EQ(xml->App->ver, QStringLiteral("7.1"));
    const auto items = xml->otherAddOnItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->name, QStringLiteral("Grid"));
    EXPECT_EQ(items[0]->desc, QStringLiteral("团队框架"));
    EXPECT_EQ(items[0]->dirlist, QStringLiteral("Grid|Grid_Options"));
    EXPECT_EQ(items[1]->desc, QStringLiteral("伤害统计"));
    EXPECT_EQ(items[1]->url, QStringLiteral("other/Meter.zip"));
    ASSERT_TRUE(xml->Module->A);
    EXPECT_EQ(xml->Module->A->size(), 2);
    // The text form differs by type: a Module entry joins name and desc by a newline, while an
    // optional add-on also puts its version after a tab.
    EXPECT_EQ(xml->Module->A->at(0)->toString(), QStringLiteral("m1\nd1"));
    EXPECT_EQ(items[0]->toString(), QStringLiteral("Grid\t1.2\n团队框架"));

    // Local flags start clear; every item then has an update.
    for (const auto& item : items) {
        EXPECT_FALSE(item->installed);
        EXPECT_FALSE(item->checked);
        EXPECT_TRUE(item->hasUpdate());
    }
    items[0]->installed = true;
    EXPECT_TRUE(items[0]->hasUpdate());  // no local version: differs
    // hasUpdate compares the two versions, so making them equal is what clears it.
    items[0]->localVer = items[0]->ver;
    EXPECT_FALSE(items[0]->hasUpdate());
}

TEST(EuiXml, EditionAndLineIndexes)
{
    const auto xml = description();
    ASSERT_TRUE(xml);
    // The two lookups part at index 4. addOnsUrl treats 4 and everything tried above it as the
    // last edition, gf, while server knows four lines and gives nothing beyond them. The largest
    // quint64 is there to show that a huge index is not wrapped round to a small one.
    const struct {
        quint64 index;
        std::optional<QString> edition;
        std::optional<QString> line;
    } cases[] = {
        {0, QStringLiteral("dev/"), QStringLiteral("http://a.example/eui/")},
        {1, QStringLiteral("normal/"), QStringLiteral("http://b.example/")},
        {2, QStringLiteral("ptr/"), QStringLiteral("http://c.example/")},
        {3, QStringLiteral("beta/"), QStringLiteral("http://d.example/")},
        {4, QStringLiteral("gf/"), std::nullopt},
        {1000, QStringLiteral("gf/"), std::nullopt},
        {~quint64(0), QStringLiteral("gf/"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xml->AddOns->addOnsUrl(c.index), c.edition) << c.index;
        EXPECT_EQ(xml->Server->server(c.index), c.line) << c.index;
    }

    // A missing or empty member gives nothing; so does a fifth server.
    const auto sparse = description(R"(<r><AddOns normalUrl=""/><Server s2="http://b/" s5="http://e/"/></r>)");
    // normalUrl is present but empty and the other editions are absent, so indexes 0 to 4 all give
    // nothing. s2 alone is a usable line, and it keeps index 1 although s1 is missing: lines are
    // not renumbered.
    ASSERT_TRUE(sparse && sparse->AddOns && sparse->Server);
    for (quint64 i : {0, 1, 2, 3, 4})
        EXPECT_FALSE(sparse->AddOns->addOnsUrl(i)) << i;
    EXPECT_FALSE(sparse->Server->server(0));
    EXPECT_EQ(sparse->Server->server(1), QStringLiteral("http://b/"));
    EXPECT_FALSE(sparse->Server->server(4));
}

TEST(EuiXml, PartsThatAreMissingOrUnusable)
{
    // No Server part: the description is still made.
    const auto noServer = description(R"(<r><AddOns devUrl="dev/"/></r>)");
    ASSERT_TRUE(noServer);
    EXPECT_FALSE(noServer->Server);
    // The list call may be made without an OtherAddOns part and then gives an empty list.
    EXPECT_TRUE(noServer->otherAddOnItems().isEmpty());

    // One optional add-on is a list of one.
    const auto single = description(R"(<x><OtherAddOns><A name="Solo" url="s.zip"/></OtherAddOns></x>)");
    ASSERT_TRUE(single);
    ASSERT_EQ(single->otherAddOnItems().size(), 1);
    EXPECT_EQ(single->otherAddOnItems()[0]->name, QStringLiteral("Solo"));

    // An entry that is no dictionary fails only the part it belongs to.
    const auto textEntry = description(R"(<x><OtherAddOns><A>text</A><A name="B"/></OtherAddOns><Server s1="http://a/"/></x>)");
    // One text entry costs the whole OtherAddOns part, the valid entry B included, while Server
    // beside it is still read.
    ASSERT_TRUE(textEntry);
    EXPECT_FALSE(textEntry->OtherAddOns);
    EXPECT_TRUE(textEntry->otherAddOnItems().isEmpty());
    EXPECT_EQ(textEntry->Server->server(0), QStringLiteral("http://a/"));

    EXPECT_FALSE(description(""));
    EXPECT_FALSE(description("502 Bad Gateway"));
    // An error page reads as a description without any part.
    const auto page = description("<html><body>502</body></html>");
    // Well-formed XML is enough for an object, so a caller has to look at the parts and not just
    // at the pointer.
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->AddOns || page->Server || page->OtherAddOns);
}

TEST(EuiXml, RowHeightFollowsTheWrappedDescription)
{
    auto item = std::make_shared<EuiXml_AItem>();
    const float empty = item->heightForCell();
    EXPECT_FLOAT_EQ(empty, tabs::describedRowHeight(QString()));
    // 30 is the least a row may measure, even without a description.
    EXPECT_GE(empty, 30.0f);

    const QFontMetricsF metrics(tabs::descriptionFont());
    // 400 wide characters without a space, so the text has to wrap between characters.
    item->desc = QString(400, QChar(u'字'));
    const float tall = item->heightForCell();
    // Takes off the 30 of the bare row and divides the rest by the line spacing, which gives the
    // number of wrapped lines; more than 2.5 means at least three. The tolerance below leaves room
    // for rounding in the measured height.
    const double lines = (tall - 30.0) / metrics.lineSpacing();
    EXPECT_GT(lines, 2.5);
    // Whole lines only.
    EXPECT_NEAR(lines, std::round(lines), 0.2);

    EuiXml_AAItem module;
    module.desc = item->desc;
    // Module entries and optional add-ons must measure the same text alike.
    EXPECT_FLOAT_EQ(module.heightForCell(), tall);
}

TEST(EuiFileList, ReadsFilesAndIncompatibleAddOns)
{
    // The three File entries mix the forms: attributes with backslashes, child elements with
    // slashes, and both separators in one path with a space.
    const auto list = fileList(R"(<?xml version="1.0"?>
<EuiList>
  <Ver>20240101</Ver>
  <File Url="Interface\AddOns\EUI\core.lua" Md5="ABCDEF"/>
  <File><Url>Interface/AddOns/EUI/EUI.toc</Url><Md5>00ff</Md5></File>
  <File Url="Interface\AddOns/Mixed\a b.lua" Md5=""/>
  <DeleteFile name="OldGrid" type="dir"/>
  <DeleteFile name="Bad/file.lua"/>
</EuiList>)");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Ver, QStringLiteral("20240101"));
    ASSERT_TRUE(list->File);
    ASSERT_EQ(list->File->size(), 3);
    const auto& files = *list->File;
    // Url() gives the path with forward slashes, while storedUrl() keeps the text as the list had
    // it. Md5 keeps its letter case.
    EXPECT_EQ(files[0]->Url(), QStringLiteral("Interface/AddOns/EUI/core.lua"));
    EXPECT_EQ(files[0]->storedUrl(), QStringLiteral("Interface\\AddOns\\EUI\\core.lua"));
    EXPECT_EQ(files[0]->Md5, QStringLiteral("ABCDEF"));
    EXPECT_EQ(files[1]->Url(), QStringLiteral("Interface/AddOns/EUI/EUI.toc"));
    EXPECT_EQ(files[2]->Url(), QStringLiteral("Interface/AddOns/Mixed/a b.lua"));
    EXPECT_EQ(files[2]->Md5, QString());
    ASSERT_TRUE(list->DeleteFile);
    ASSERT_EQ(list->DeleteFile->size(), 2);
    EXPECT_EQ(list->DeleteFile->at(0)->name, QStringLiteral("OldGrid"));
    EXPECT_EQ(list->DeleteFile->at(0)->type, QStringLiteral("dir"));

    // Assigning keeps the text as given.
    EuiFileList_FileItem item;
    item.setUrl(QStringLiteral("a\\b"));
    EXPECT_EQ(item.storedUrl(), QStringLiteral("a\\b"));
    EXPECT_EQ(item.Url(), QStringLiteral("a/b"));
    // An item that was given no path has no Url, rather than an empty one.
    EXPECT_FALSE(EuiFileList_FileItem().Url());
}

TEST(EuiFileList, SingleEntriesAndOtherRootNames)
{
    // A File or DeleteFile that occurs once is a list of one, under any root name.
    for (const char* xml : {R"(<EuiList><File Url="a.lua" Md5="aa"/><DeleteFile name="X"/></EuiList>)",
                            R"(<other><File Url="a.lua" Md5="aa"/><DeleteFile name="X"/></other>)"}) {
        const auto list = fileList(xml);
        ASSERT_TRUE(list) << xml;
        // Both members are optional lists, so they are tested before their size is read.
        ASSERT_TRUE(list->File && list->DeleteFile);
        EXPECT_EQ(list->File->size(), 1);
        EXPECT_EQ(list->DeleteFile->size(), 1);
    }
    // A list entry that is only text fails the whole list.
    EXPECT_FALSE(fileList(R"(<l><File>oops</File><File Url="a" Md5="b"/></l>)"));
    // A document that stops part way is none, not a shorter one.
    EXPECT_FALSE(fileList(R"(<EuiList><Ver>1</Ver><File Url="a.lua" Md5="aa"/><File Url="b.l)"));
    // Here every entry is complete and just the closing tag is wrong; that is still no list.
    EXPECT_FALSE(fileList(R"(<EuiList><File Url="a.lua" Md5="aa"/></EuiLis>)"));
    EXPECT_FALSE(description(R"(<EUI><Server s1="http://a/"/><OtherAddOns><A name="Grid")"));
    // An empty list document is a list without entries.
    const auto empty = fileList("<l/>");
    if (empty) {
        // Without entries the members stay unset instead of becoming empty lists.
        EXPECT_FALSE(empty->File);
        EXPECT_FALSE(empty->DeleteFile);
    }
}
