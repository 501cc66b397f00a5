#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QStringEncoder>

#include <string_view>

#include "platform/XmlDictionaryReader.h"

using platform::XmlDictionaryReader;

namespace {

// Goes through Qt's JSON reader so that objects become maps and arrays become lists, the same
// QVariant shapes the results have. Values are written as strings, "1" and not 1, because a JSON
// number would become a numeric QVariant. Text that isn't valid JSON gives an empty map, the same
// as {}.
QVariantMap fromJson(const char* json)
{
    return QJsonDocument::fromJson(json).toVariant().toMap();
}

// Renders a result as one line of JSON for the failure messages. A missing result gets words of
// its own, so that it can't be mistaken for an empty map, which prints as {}.
std::string show(const std::optional<QVariantMap>& map)
{
    if (!map)
        return "(nothing)";
    return QJsonDocument::fromVariant(*map).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

TEST(XmlDictionaryReader, Rules)
{
    struct Case {
        const char* rule;
        const char* xml;
        const char* expected; // JSON; nullptr for no result
    };
    // The two rows with an empty repeat differ because of when the list comes into being. In
    // <a>1</a><a/> the second element has already turned the entry into a list when it proves
    // empty, so only its own place is taken out and ["1"] stays a list. In <a/><a>1</a> the first
    // element is gone before the second starts, so the value is the plain "1". In the malformed
    // row, d stays as {} because its end, where empty elements are dropped, is not reached.
    const Case cases[] = {
        {"root's dictionary, its name nowhere; attributes as plain keys",
         R"(<list ver="1"><A name="n" url="u"/></list>)", R"({"ver":"1","A":{"name":"n","url":"u"}})"},
        {"a repeated element becomes a list in document order",
         R"(<r><A name="1"/><A name="2"/><A name="3"/></r>)",
         R"({"A":[{"name":"1"},{"name":"2"},{"name":"3"}]})"},
        {"a text-only element is its text, trimmed",
         "<r><Ver>\n\t 1.0 \r\n</Ver></r>", R"({"Ver":"1.0"})"},
        {"empty elements without attributes are removed",
         "<r><E/><F></F><G> \n </G><H><I/></H></r>", "{}"},
        {"attributes and text: a dictionary with __text",
         R"(<r><File path="a.lua">abc</File></r>)", R"({"File":{"path":"a.lua","__text":"abc"}})"},
        {"an attribute and a child of one name share a list",
         R"(<r><x name="attr"><name>child</name></x></r>)", R"({"x":{"name":["attr","child"]}})"},
        {"two text runs make a list of texts",
         "<r><a>x<b>1</b>y</a></r>", R"({"a":{"__text":["x","y"],"b":"1"}})"},
        {"comments are dropped, also inside a text run",
         "<r><!-- note --><a>x<!-- c -->y</a></r>", R"({"a":"xy"})"},
        {"CDATA and entities are text",
         "<r><a><![CDATA[<b>&]]></a><c>&lt;&amp;&#x4E2D;</c></r>", R"({"a":"<b>&","c":"<&中"})"},
        {"a single child is never a one-element list",
         "<r><P><Name>a</Name></P></r>", R"({"P":{"Name":"a"}})"},
        {"an empty repeat drops its own entry from the list",
         "<r><a>1</a><a/></r>", R"({"a":["1"]})"},
        {"an empty first element leaves no entry",
         "<r><a/><a>1</a></r>", R"({"a":"1"})"},
        {"namespace prefixes stay part of the names",
         R"(<r xmlns:x="urn:x"><x:a>1</x:a></r>)", R"({"xmlns:x":"urn:x","x:a":"1"})"},
        {"an empty root gives an empty dictionary", "<root/>", "{}"},
        {"a text-only root keeps its text under __text", "<root>hi</root>", R"({"__text":"hi"})"},
        {"malformed: what was built up to the error",
         "<r><a>1</a><b><c>2</c><d>", R"({"a":"1","b":{"c":"2","d":{}}})"},
        {"malformed before the root", "<r", nullptr},
        {"not XML at all", "404 Not Found", nullptr},
        {"blank input", " \n ", nullptr},
        {"empty input", "", nullptr},
    };
    for (const Case& c : cases) {
        const auto result = XmlDictionaryReader::dictionaryWithData(QByteArray(c.xml));
        // No result and an empty map are different outcomes: "<r" has to give the first, <root/>
        // the second.
        if (!c.expected) {
            EXPECT_FALSE(result) << c.rule << ": " << show(result);
            continue;
        }
        // This one is fatal because the next line dereferences the optional; a missing result ends
        // the loop and the test here.
        ASSERT_TRUE(result) << c.rule;
        EXPECT_EQ(*result, fromJson(c.expected)) << c.rule << ": " << show(result);
    }
}

TEST(XmlDictionaryReader, GbDeclaredDocumentsDecodeAsGb18030)
{
    // "堃喆" are GBK characters outside GB 2312, which documents declared as
    // GB2312 carry all the same; a strict GB 2312 decoder stops at them.
    QStringEncoder gb("GB18030");
    // Not valid when the Qt build has no GB18030 converter. Stopping here names that cause instead
    // of failing later on undecoded text.
    ASSERT_TRUE(gb.isValid());
    // The spellings vary the quotes, the blanks around the equals sign, the letter case and what
    // follows the name, so a search for one fixed string would not find the encoding in each of
    // them.
    for (const char* declaration : {"encoding=\"GB2312\"", "encoding = 'gbk'", "encoding=\"GB18030\" standalone=\"yes\""}) {
        const QString text = QStringLiteral("<?xml version=\"1.0\" %1?>"
                                            "<list><P Name=\"魔兽插件堃喆\" Ver=\"1.0\"/><P Name=\"𠀋\"/></list>")
                                 .arg(QLatin1String(declaration));
        const QByteArray bytes = gb(text);
        // Makes sure the bytes really are in the other encoding. If they equalled the UTF-8 form,
        // a reader that ignored the declaration would pass as well.
        ASSERT_NE(bytes, text.toUtf8());
        const auto result = XmlDictionaryReader::dictionaryWithData(bytes);
        ASSERT_TRUE(result) << declaration;
        const QVariantList items = result->value("P").toList();
        ASSERT_EQ(items.size(), 2) << declaration;
        EXPECT_EQ(items[0].toMap().value("Name").toString(), QStringLiteral("魔兽插件堃喆")) << declaration;
        EXPECT_EQ(items[1].toMap().value("Name").toString(), QStringLiteral("𠀋")) << declaration;
    }
    // Without a GB declaration the bytes are UTF-8.
    const auto utf8 = XmlDictionaryReader::dictionaryWithData("<?xml version=\"1.0\"?><r><a>中文</a></r>");
    ASSERT_TRUE(utf8);
    EXPECT_EQ(utf8->value("a").toString(), QStringLiteral("中文"));
}

TEST(XmlDictionaryReader, CompleteOnlyWhenReadToItsEndWithoutError)
{
    struct Case {
        const char* what;
        const char* xml;
        bool hasResult;
        bool complete;
    };
    // A result needs only a root start tag that was read whole; complete also needs everything
    // after it to be in order. So <r/><s/> gives the first root's map but is not complete, while a
    // comment and blanks after the root do no harm.
    const Case cases[] = {
        {"well-formed", R"(<?xml version="1.0"?><list ver="1"><A name="n"/></list>)", true, true},
        {"well-formed with a trailing comment and blanks", "<r><a>1</a></r>\n<!-- end -->\n", true, true},
        {"truncated inside an element", R"(<list ver="1"><A name="n"/><B>)", true, false},
        {"truncated inside a tag", R"(<list ver="1"><A name=)", true, false},
        {"malformed tail after the root", R"(<list ver="1"><A name="n"/></list><junk)", true, false},
        {"a second root", "<r/><s/>", true, false},
        {"mismatched end tag", "<r><a>1</b></r>", true, false},
        {"not XML", "404 Not Found", false, false},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        bool complete = !c.complete; // must be written either way
        const auto result = XmlDictionaryReader::dictionaryWithData(QByteArray(c.xml), &complete);
        EXPECT_EQ(result.has_value(), c.hasResult) << c.what;
        EXPECT_EQ(complete, c.complete) << c.what;
    }
}

TEST(XmlDictionaryReader, ReadsAFileByTheSameRules)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("list.xml");
    // The file object is closed, and so flushed, at the end of each call, before the reader opens
    // the path. Truncating matters for the second, shorter document: the tail of the first would
    // otherwise follow it. A failed ASSERT in here leaves only the lambda, and the test goes on.
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };

    bool complete = false;
    write(R"(<list ver="2"><P Name="a"/><P Name="b"/></list>)");
    auto result = XmlDictionaryReader::dictionaryWithContentsOfFile(path, &complete);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, fromJson(R"({"ver":"2","P":[{"Name":"a"},{"Name":"b"}]})"));
    EXPECT_TRUE(complete);

    // The cut falls inside the second P tag. The root's attribute was stored before that point, so
    // it is still there in the partial result.
    write(R"(<list ver="2"><P Name="a"/><P Na)");
    result = XmlDictionaryReader::dictionaryWithContentsOfFile(path, &complete);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value("ver").toString(), "2");
    EXPECT_FALSE(complete);

    // Still false from the truncated file, so it is set to true to show that a file that can't be
    // opened clears the flag too.
    complete = true;
    EXPECT_FALSE(XmlDictionaryReader::dictionaryWithContentsOfFile(dir.filePath("missing.xml"), &complete));
    EXPECT_FALSE(complete);
}

namespace {

// Each level has its own name, so a test can walk down by key and know where it is: nested(2)
// gives <e0><e1>x</e1></e0>. The end tags run backwards to match.
QByteArray nested(int depth, const QByteArray& inner = "x")
{
    QByteArray xml;
    for (int i = 0; i < depth; ++i)
        xml += "<e" + QByteArray::number(i) + ">";
    xml += inner;
    for (int i = depth - 1; i >= 0; --i)
        xml += "</e" + QByteArray::number(i) + ">";
    return xml;
}

// Reads `xml` both from memory and from a file.
template <class Check>
void fromDataAndFile(const QByteArray& xml, const Check& check)
{
    // Set to true before each of the two reads, so that a refused document has to clear it.
    bool complete = true;
    const auto fromData = XmlDictionaryReader::dictionaryWithData(xml, &complete);
    check(fromData, complete, "data");
    QTemporaryDir dir;
    // A failed ASSERT returns from this function only, skipping the file half while the calling
    // test carries on. The same holds for an ASSERT inside check, which ends just that one call.
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("doc.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(xml), xml.size());
    // Writes out what QFile still buffers; the reader opens the file by name and would otherwise
    // see a shorter document.
    file.close();
    complete = true;
    const auto fromFile = XmlDictionaryReader::dictionaryWithContentsOfFile(file.fileName(), &complete);
    check(fromFile, complete, "file");
}

} // namespace

TEST(XmlDictionaryReader, DepthIsBounded)
{
    constexpr int kMax = XmlDictionaryReader::kMaxDepth;
    // At the bound the document reads in full.
    fromDataAndFile(nested(kMax), [](const auto& result, bool complete, const char* from) {
        ASSERT_TRUE(result) << from;
        EXPECT_TRUE(complete) << from;
        // e0 is the root, whose name is not in the result, so the walk starts at e1. With a bound
        // of 4 the loop would step once, to e2, and the last lookup would find "x" under e3.
        QVariant at = result->value("e1");
        for (int i = 2; i < kMax - 1; ++i)
            at = at.toMap().value("e" + QString::number(i));
        EXPECT_EQ(at.toMap().value("e" + QString::number(kMax - 1)).toString(), "x") << from;
    });
    // One deeper, or deep enough to overflow the stack when built or freed
    // recursively, and even truncated there: unreadable, no partial result.
    for (const QByteArray& xml : {nested(kMax + 1), nested(200000), nested(200000).left(1200000)}) {
        // The start tags of 200,000 levels alone take 1,688,890 bytes, so the cut at 1,200,000
        // falls among them, more than 145,000 levels down and before any end tag. The depth has to
        // be noticed on the way in, and it outranks the usual partial result for truncated input.
        fromDataAndFile(xml, [&](const auto& result, bool complete, const char* from) {
            EXPECT_FALSE(result) << from << " " << xml.size();
            EXPECT_FALSE(complete) << from;
        });
    }
}

TEST(XmlDictionaryReader, EntityDeclarationsMakeADocumentUnreadable)
{
    // 10,000 references to a 4,000-character entity: 34 KB expanding to
    // 40 million characters.
    QByteArray xml = "<!DOCTYPE r [<!ENTITY a \"" + QByteArray(4000, 'A') + "\">]><r><t>";
    for (int i = 0; i < 10000; ++i)
        xml += "&a;";
    xml += "</t></r>";
    fromDataAndFile(xml, [](const auto& result, bool complete, const char* from) {
        EXPECT_FALSE(result) << from;
        EXPECT_FALSE(complete) << from;
    });
    // A DTD without entities, and the predefined entities, still read.
    fromDataAndFile("<!DOCTYPE r><r><t>&lt;&amp;</t></r>", [](const auto& result, bool complete, const char* from) {
        ASSERT_TRUE(result) << from;
        EXPECT_TRUE(complete) << from;
        EXPECT_EQ(result->value("t").toString(), "<&") << from;
    });
}

TEST(XmlDictionaryReader, AFileReadsInPiecesLikeTheSameBytesInMemory)
{
    // Large enough for many pieces; multi-byte characters fall across the
    // piece boundaries in both encodings.
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><list ver=\"3\">");
    // Each row has its number filled in before it is appended. The only %1 left in the text is the
    // one in the declaration, which is filled in once for each encoding below.
    for (int i = 0; i < 6000; ++i)
        text += QStringLiteral("<P Name=\"魔兽插件堃喆%1\" Ver=\"v%1\"><Note>说明 %1 𠀋</Note></P>").arg(i);
    text += QStringLiteral("</list>");
    QStringEncoder gb("GB18030");
    ASSERT_TRUE(gb.isValid());
    const QByteArray documents[] = {text.arg("UTF-8").toUtf8(), gb(text.arg("GB2312"))};
    for (const QByteArray& xml : documents) {
        // A row with a four-digit number takes 78 bytes in UTF-8 and 70 in GB18030, so 6,000 rows
        // come to over 400,000 bytes against the 262,144 asked for here.
        ASSERT_GT(xml.size(), 4 * 64 * 1024);
        bool complete = false;
        // The result from memory is the reference for the file. It is checked by itself first,
        // since two equally wrong results would also compare equal.
        const auto expected = XmlDictionaryReader::dictionaryWithData(xml, &complete);
        ASSERT_TRUE(expected && complete);
        const QVariantList items = expected->value("P").toList();
        ASSERT_EQ(items.size(), 6000);
        EXPECT_EQ(items[5999].toMap().value("Note").toString(), QStringLiteral("说明 5999 𠀋"));
        fromDataAndFile(xml, [&](const auto& result, bool complete, const char* from) {
            ASSERT_TRUE(result) << from;
            EXPECT_TRUE(complete) << from;
            EXPECT_EQ(*result, *expected) << from;
        });
        // Cut short, the file gives what was built and says so.
        fromDataAndFile(xml.left(xml.size() - 100), [&](const auto& result, bool complete, const char* from) {
            ASSERT_TRUE(result) << from;
            EXPECT_FALSE(complete) << from;
            // The 100 bytes cover the 7 of the closing tag and reach into the last two rows at
            // most, so nearly 6,000 rows must survive; 5,990 leaves some room.
            EXPECT_GE(result->value("P").toList().size(), 5990) << from;
        });
    }
}

namespace {

// The file read in pieces of each size (0: the reader's own) gives what
// the same bytes give in memory, completeness included.
void expectPiecesReadLikeMemory(const QByteArray& xml, std::initializer_list<qint64> pieces, const char* what)
{
    for (const qint64 piece : pieces) {
        XmlDictionaryReader::setFilePieceSizeForTesting(piece);
        std::string inMemory;
        bool completeInMemory = false;
        fromDataAndFile(xml, [&](const auto& result, bool complete, const char* from) {
            if (std::string_view(from) == "data") {
                inMemory = show(result);
                completeInMemory = complete;
                return;
            }
            EXPECT_EQ(show(result), inMemory) << what << ", pieces of " << piece;
            EXPECT_EQ(complete, completeInMemory) << what << ", pieces of " << piece;
        });
        XmlDictionaryReader::setFilePieceSizeForTesting(0);
    }
}

// `head` padded with empty elements to `size` bytes, then `tail`.
QByteArray padded(QByteArray head, qsizetype size, const QByteArray& tail)
{
    while (head.size() + 4 <= size - 4)
        head += "<e/>";
    return head + QByteArray(size - 4 - head.size(), ' ') + "</r>" + tail;
}

} // namespace

TEST(XmlDictionaryReader, WhatFollowsTheRootInALaterPieceIsStillRead)
{
    // The root ends exactly at the end of a piece: content after it is an
    // error in a file as in memory; comments and blanks are not.
    const struct {
        QByteArray tail;
        bool complete;
    } cases[] = {{"<x/>", false}, {"junk", false}, {"\n<!-- c -->\n", true}, {"  ", true}};
    for (const auto& c : cases) {
        const QByteArray xml = padded("<r>", 64 * 1024, c.tail);
        bool complete = !c.complete;
        ASSERT_TRUE(XmlDictionaryReader::dictionaryWithData(xml, &complete));
        ASSERT_EQ(complete, c.complete) << c.tail.constData();
        expectPiecesReadLikeMemory(xml, {0, 4, 16}, c.tail.constData());
    }
}

TEST(XmlDictionaryReader, AnEndOfCdataInTextIsAnErrorWhereverThePiecesFall)
{
    // "]]>" is not allowed in text: cut after its "]" or "]]", the reader
    // took it for text and read the document as complete. In CDATA it ends
    // the section, and inside an attribute it is text.
    const QByteArray cases[] = {
        "<r><a>x]]>y</a></r>",
        "<r><a>]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]>y</a></r>",
        "<r><a><![CDATA[x]]]]></a><b c=\"]]>\"/></r>",
        "<?xml version=\"1.0\" encoding=\"GBK\"?><r><a>x]]>y</a></r>",
    };
    for (const QByteArray& xml : cases)
        expectPiecesReadLikeMemory(xml, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, xml.constData());
}

TEST(XmlDictionaryReader, AGbFileReadsInAnyPiecesLikeInMemory)
{
    // Multi-byte characters, a broken four-byte sequence before a quote
    // (the decoder lost the quote when given the three in three calls), an
    // entity, CDATA and the declaration itself fall across piece boundaries.
    QStringEncoder gb("GB18030");
    ASSERT_TRUE(gb.isValid());
    const QByteArray small = gb(QStringLiteral("<?xml version=\"1.0\" encoding=\"GB2312\"?><list ver=\"魔兽\">"
                                              "<P Name=\"𠀋堃\" Ver=\"v"))
                             + "\x81\x31\" Folder=\"a&lt;b\"><![CDATA[" + gb(QStringLiteral("说明]]></P></list>"));
    expectPiecesReadLikeMemory(small, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 31}, "small");
    // The reader's own pieces: the root ends in the first, a broken sequence
    // after it goes on into the second. Not complete, as in memory.
    QByteArray large = padded("<?xml version=\"1.0\" encoding=\"GBK\"?><r>", 64 * 1024 - 2, "\x81\x30");
    ASSERT_EQ(large.size(), 64 * 1024);
    large += "\x30";
    expectPiecesReadLikeMemory(large, {0}, "large");
}
