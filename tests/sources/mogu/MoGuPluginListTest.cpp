#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "sources/mogu/MoGuPluginList.h"

namespace {

struct VersionCase {
    const char* name;
    QString text;
    std::optional<QString> version;
};

TEST(MoGuPluginList, ListVersionOfTheVersionText)
{
    const VersionCase cases[] = {
        {"first line", QStringLiteral("Plug=2015.03.01\r\nSoft=1.2"), QStringLiteral("2015.03.01")},
        {"after other lines", QStringLiteral("Soft=1.2\r\nTool=3\r\nPlug=7"), QStringLiteral("7")},
        {"first of two", QStringLiteral("Plug=a\r\nPlug=b"), QStringLiteral("a")},
        {"lower case is no version line", QStringLiteral("plug=2015.03.01"), std::nullopt},
        {"trailing blank kept", QStringLiteral("Plug=2015 \r\n"), QStringLiteral("2015 ")},
        {"empty value", QStringLiteral("Plug="), QString()},
        // Lines are separated by CR LF only: a bare LF stays in the line.
        {"bare line feeds", QStringLiteral("Plug=1\nSoft=2"), QStringLiteral("1\nSoft=2")},
        {"leading blank", QStringLiteral(" Plug=1"), std::nullopt},
        {"error page", QStringLiteral("<html><body>404</body></html>"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MoGuPluginList::listVersionOfLines(MoGuPluginList::infoLines(c.text)), c.version);
    }
    EXPECT_EQ(MoGuPluginList::infoLines(QStringLiteral("a\r\nb\r\n")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString()}));
}

TEST(MoGuPluginList, ReadsTheListWithAttributesAndChildElements)
{
    // Any root name; keys as attributes or as text-only children; one entry
    // with a Chinese name. "installed" is a local flag: a document that
    // carries it does not set it.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Whatever ver="2015.03.01">
  <DownLoadUrl>http://dl.example/soft/</DownLoadUrl>
  <P Name="魔兽助手" Ver="1.0" Folder="Helper" Url="plug/Helper.rar" Id="7" installed="true"/>
  <P Id="8">
    <Name>Bar</Name><Ver>v2</Ver><Folder>Bar</Folder><Url>plug/Bar 2.rar</Url><installed>1</installed>
  </P>
</Whatever>)";
    const auto list = MoGuPluginList::fromXmlData(xml);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ver, QStringLiteral("2015.03.01"));
    EXPECT_EQ(list->DownLoadUrl, QStringLiteral("http://dl.example/soft/"));
    ASSERT_TRUE(list->P);
    ASSERT_EQ(list->P->size(), 2);
    const auto& first = *list->P->at(0);
    EXPECT_EQ(first.Name, QStringLiteral("魔兽助手"));
    EXPECT_EQ(first.Ver, QStringLiteral("1.0"));
    EXPECT_EQ(first.Folder, QStringLiteral("Helper"));
    EXPECT_EQ(first.Url, QStringLiteral("plug/Helper.rar"));
    EXPECT_EQ(first.Id, QStringLiteral("7"));
    EXPECT_FALSE(first.installed);
    EXPECT_EQ(first.toString(), QStringLiteral("魔兽助手(v1.0)"));
    EXPECT_EQ(list->P->at(1)->Url, QStringLiteral("plug/Bar 2.rar"));
    EXPECT_FALSE(list->P->at(1)->installed);

    EXPECT_TRUE(list->hasVersion(QStringLiteral("2015.03.01")));
    auto upper = *list;
    upper.ver = QStringLiteral("V2015A");
    EXPECT_TRUE(upper.hasVersion(QStringLiteral("v2015a")));
    EXPECT_FALSE(list->hasVersion(QStringLiteral("2015.03.01 ")));
    upper.ver.reset();
    EXPECT_FALSE(upper.hasVersion(QString()));
}

TEST(MoGuPluginList, EntriesAbsentOnceOrUnreadable)
{
    // No P at all: a list without entries.
    const auto none = MoGuPluginList::fromXmlData(R"(<L ver="1"><DownLoadUrl>x</DownLoadUrl></L>)");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->P);
    // A single P is read as a list of one (the model mapper's rule).
    const auto one = MoGuPluginList::fromXmlData(R"(<L ver="1"><P Name="A" Folder="A"/></L>)");
    ASSERT_TRUE(one);
    ASSERT_TRUE(one->P);
    EXPECT_EQ(one->P->size(), 1);
    // A P that is only text is no entry: no list at all.
    EXPECT_FALSE(MoGuPluginList::fromXmlData(R"(<L><P>a</P><P>b</P></L>)"));
    EXPECT_FALSE(MoGuPluginList::fromXmlData(QByteArray()));
    // An error page is a document of other keys: at most a list of nothing.
    const auto page = MoGuPluginList::fromXmlData("<html><head><title>404</title></head><body>gone</body></html>");
    EXPECT_TRUE(!page || (!page->P && !page->ver));
    EXPECT_FALSE(MoGuPluginList::fromFile(QStringLiteral("/nonexistent/pluglist.xml")));
}

// A document that stops part way gives no list, though its root carried a
// version and some entries were read.
TEST(MoGuPluginList, OnlyADocumentReadToItsEndIsAList)
{
    const QByteArray whole = R"(<L ver="2"><DownLoadUrl>x</DownLoadUrl><P Name="A" Folder="A"/><P Name="B" Folder="B"/></L>)";
    const struct {
        const char* name;
        QByteArray xml;
    } cases[] = {
        {"truncated", whole.left(whole.indexOf("<P Name=\"B\""))},
        {"cut inside a tag", whole.left(whole.size() - 8)},
        {"mismatched end tag", QByteArray(whole).replace("</L>", "</X>")},
        {"rubbish after an entry", QByteArray(whole).replace("<P Name=\"B\"", "<P <<")},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(MoGuPluginList::fromXmlData(c.xml));
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.xml) == c.xml.size());
        file.close();
        EXPECT_FALSE(MoGuPluginList::fromFile(path));
    }
    const auto list = MoGuPluginList::fromXmlData(whole);
    ASSERT_TRUE(list && list->P);
    EXPECT_EQ(list->P->size(), 2);
}

} // namespace
