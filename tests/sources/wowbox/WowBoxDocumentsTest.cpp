/*
 * These tests feed JSON written inline to the WowBox document classes and check the objects, texts
 * and row heights that come back, with no server involved. Most go through the two helpers below,
 * which parse the text and build a catalogue from it. The colour code tests compare the attributed
 * text with fixed cases and with a slow second implementation kept here. The last part puts real
 * files in a temporary AddOns folder, walks a CRC list over them and reads which downloads were
 * queued, without starting the run.
 */
#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include "engine/FileAttributes.h"
#include "engine/FileUpdater.h"
#include "platform/ShownText.h"
#include "sources/common/DescribedRow.h"
#include "sources/common/FileListComparison.h"
#include "sources/wowbox/AddonsUpdater.h"
#include "sources/wowbox/PluginCrcList.h"
#include "sources/wowbox/PluginList.h"
#include "sources/wowbox/WowBoxPluginCategoryCell.h"
#include "sources/wowbox/WowBoxViewController.h"
#include "utility/FlintwellData.h"
#include "utility/FlintwellString.h"
#include "utility/ui/FlintwellColor.h"

namespace {

// Text that doesn't parse gives an empty map, just as "{}" does, so a typo in a literal shows up
// as missing fields in the test and not as a parse error.
QVariantMap json(const QByteArray& text)
{
    const auto value = Flintwell::toUTF8JsonDictError(QString::fromUtf8(text));
    return value ? value->toMap() : QVariantMap();
}

// Null when the document is rejected, so a test must assert the result before it reads from it.
std::shared_ptr<PluginList> catalogue(const QByteArray& text)
{
    return PluginList::initWithDictionary(QVariant(json(text)));
}

// An add-on without a folder name shows as "?", which keeps the positions of the others, and a
// category without a list of add-ons gives an empty result.
QStringList folderNames(const PluginList_PluginsItem& category)
{
    QStringList names;
    for (const auto& item : category.pluginitems.value_or(QList<std::shared_ptr<PluginList_PluginitemsItem>>()))
        names.append(item->foldername.value_or(QStringLiteral("?")));
    return names;
}

} // namespace

TEST(WowBoxCatalogue, AllAddOnsCategoryFirstThenTheDocumentsCategories)
{
    // The icon of "A" is in the document only to show that it is overwritten: the category comes
    // out with "c_1", from its place in the list.
    const auto list = catalogue(R"({"plugins": [
        {"name": "A", "icon": "ignored", "pluginitems": [
            {"name": "甲", "foldername": "Alpha", "author": "Ann"}, {"name": "乙", "foldername": "Beta"}]},
        {"name": "B", "pluginitems": [{"name": "丙", "foldername": "Gamma"}]}]})");
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->plugins);
    // The two categories of the document plus the one put in front of them. The size is asserted
    // because the lines below index into the list.
    ASSERT_EQ(list->plugins->size(), 3);
    const auto& all = *list->plugins->at(0);
    EXPECT_EQ(all.name, QStringLiteral("全部插件"));
    EXPECT_EQ(all.icon, QStringLiteral("c_0"));
    EXPECT_EQ(folderNames(all), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(list->plugins->at(1)->name, QStringLiteral("A"));
    EXPECT_EQ(list->plugins->at(1)->icon, QStringLiteral("c_1"));
    EXPECT_EQ(list->plugins->at(2)->icon, QStringLiteral("c_2"));
    EXPECT_EQ(list->allPluginDirs, (QStringList{"Alpha", "Beta", "Gamma"}));
    // One object per add-on, shared by both lists.
    EXPECT_EQ(all.pluginitems->at(2).get(), list->plugins->at(2)->pluginitems->at(0).get());
}

// Eleven categories and the one in front take the indexes 0 to 11, so the icon number starts again
// at index 10 ("c_0") and ends with "c_1".
TEST(WowBoxCatalogue, IconsCountCategoriesModuloTenAndKeepEmptyOnesAndDuplicates)
{
    QByteArray doc = R"({"plugins": [)";
    for (int k = 1; k <= 11; ++k) {
        if (k > 1)
            doc += ',';
        // The third category is empty; the first and the eleventh list the same add-on.
        const QByteArray items = k == 3 ? "" : k == 11 ? R"({"foldername": "F1"})" : QByteArray(R"({"foldername": "F)") + QByteArray::number(k) + "\"}";
        doc += R"({"name": "K)" + QByteArray::number(k) + R"(", "pluginitems": [)" + items + "]}";
    }
    doc += "]}";
    const auto list = catalogue(doc);
    ASSERT_TRUE(list);
    // The empty third category counts too: 11 + 1.
    ASSERT_EQ(list->plugins->size(), 12);
    QStringList icons;
    for (const auto& category : *list->plugins)
        icons.append(category->icon.value_or(QString()));
    EXPECT_EQ(icons, (QStringList{"c_0", "c_1", "c_2", "c_3", "c_4", "c_5", "c_6", "c_7", "c_8", "c_9", "c_0", "c_1"}));
    // Index 3 is K3 because the category of all add-ons holds index 0. If empty categories were
    // dropped, K4 would be here.
    EXPECT_EQ(list->plugins->at(3)->name, QStringLiteral("K3"));
    EXPECT_EQ(list->plugins->at(3)->itemCount(), 0);
    // Ten folders from eleven categories: K3 adds none, and F1 stands at both ends because K1 and
    // K11 each list it.
    EXPECT_EQ(list->allPluginDirs,
              (QStringList{"F1", "F2", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F1"}));
    EXPECT_EQ(list->plugins->at(0)->itemCount(), 10);
}

// A category's line is laid out whole at every paint: a long name is cut.
TEST(WowBoxCatalogue, CategoryLinesShowALongNameCut)
{
    // No list of add-ons is set on this category, which counts as zero in the brackets.
    PluginList_PluginsItem category;
    category.name = QStringLiteral("界面");
    EXPECT_EQ(WowBoxPluginCategoryCell::nameText(category), QStringLiteral("界面(0)"));
    // About a million characters. The cut falls on the name alone, so the count still follows the
    // ellipsis.
    const QString huge(1 << 20, QChar(0x540D));
    category.name = huge;
    EXPECT_EQ(WowBoxPluginCategoryCell::nameText(category),
              huge.left(platform::kMaxShownLineChars) + QStringLiteral("…(0)"));
}

TEST(WowBoxCatalogue, RejectedDocumentsGiveNoCatalogue)
{
    // A variant that holds a string and not a map is turned down, as is a missing reply.
    EXPECT_FALSE(PluginList::initWithDictionary(QVariant(QStringLiteral("text"))));
    EXPECT_FALSE(PluginList::fromReply(std::nullopt));
    EXPECT_FALSE(catalogue(R"({"plugins": "not a list"})"));
    // Add-ons that are numbers and not objects reject the whole document, not just their category.
    EXPECT_FALSE(catalogue(R"({"plugins": [{"name": "A", "pluginitems": [1, 2]}]})"));
    // An object without categories is a catalogue of the all-add-ons category alone.
    const auto empty = catalogue(R"({"other": 1})");
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->plugins->size(), 1);
    EXPECT_EQ(empty->plugins->at(0)->itemCount(), 0);
    EXPECT_TRUE(empty->allPluginDirs.isEmpty());
}

// A code is "|c" with eight hex digits, alpha first, ten characters in all. It colours everything
// after it until another code takes over; "|r" becomes a carriage return and doesn't end the
// colour, which is why position 9 of "Red\rNormal" is still red.
TEST(WowBoxCatalogue, ColourCodesColourTheTextUpToTheNextCode)
{
    const QColor white(Qt::white);
    const QColor red = QColor::fromRgbF(1, 0, 0, 1);
    const QColor green = QColor::fromRgbF(0, 1, 0, 1);
    const QColor blue = QColor::fromRgbF(0, 0, 1, 1);
    struct Probe {
        // An index into the resulting text, after the codes are gone: in "xonetwo" the blue part
        // starts at 4.
        int position;
        QColor color;
        bool font;  // the 13-point system font set by a code
    };
    // Two rows are worth tracing. In "ab|cFF12" only six characters are left from the code on, so
    // all six go and "ab" remains. In "x||cFFFFFFFFc" the code at index 2 goes first and leaves
    // "x|c"; the bar and the last letter now form a code that is too short, and it goes as well,
    // leaving "x".
    struct Case {
        std::optional<QString> descript;
        QString text;
        QList<Probe> probes;
    } cases[] = {
        {"|cFFFF0000Red|rNormal", "Red\rNormal", {{0, red, true}, {3, red, true}, {9, red, true}}},
        {"|CFF00FF00Green", "Green", {{0, green, true}, {4, green, true}}},
        {"a|Nb|nc|Rd|re", "a\nb\nc\rd\re", {{0, white, false}, {8, white, false}}},
        {"x|cFFFF0000one|cFF0000FFtwo", "xonetwo", {{0, white, false}, {1, red, true}, {3, red, true}, {4, blue, true}, {6, blue, true}}},
        {"plain text", "plain text", {{0, white, false}, {9, white, false}}},
        {"|c80FF0000half", "half", {{0, QColor::fromRgbF(1, 0, 0, 128 / 255.0), true}}},
        // Too short a code takes the rest of the text with it.
        {"ab|cFF12", "ab", {{1, white, false}}},
        // Removing a code can join a new one, which is read too.
        {"x||cFFFFFFFFc", "x", {{0, white, false}}},
        {std::nullopt, "", {}},
    };
    for (const Case& c : cases) {
        PluginList_PluginitemsItem item;
        item.descript = c.descript;
        const AttributedText attributed = item.attributedDescript();
        SCOPED_TRACE(c.descript.value_or(QStringLiteral("<missing>")).toStdString());
        EXPECT_EQ(attributed.string, c.text);
        for (const Probe& probe : c.probes) {
            const QTextCharFormat format = attributed.formatAt(probe.position);
            // Compared as 8-bit ARGB, so colours made from fractions and from hex digits can be
            // equal: 128 / 255.0 matches the alpha byte 80.
            EXPECT_EQ(format.foreground().color().rgba(), probe.color.rgba()) << "at " << probe.position;
            // A code that sets the font gives its size in pixels.
            EXPECT_EQ(format.hasProperty(QTextFormat::FontPixelSize), probe.font) << "at " << probe.position;
            // The size is read only where a code set it; text before the first code carries no
            // pixel size.
            if (probe.font) {
                EXPECT_EQ(format.font().pixelSize(), 13);
            }
        }
    }
}

namespace {

// The colour codes read as the rule says it, one code at a time from the
// start of the text (quadratic, fine for short texts): each character's
// colour, and whether a code set the font.
struct ReferenceChar {
    QChar c;
    QRgb color;
    bool font;
};
QList<ReferenceChar> referenceColourCodes(QString text)
{
    // The order matters. Upper-case marks are lowered first so that the next replacements find
    // them, and line breaks are made before any code is removed. A "|r" that only comes about
    // through a removal therefore stays as two characters: "||cFFFFFFFFr" gives "|r".
    text.replace("|C", "|c").replace("|R", "|r").replace("|N", "|n").replace("|r", "\r").replace("|n", "\n");
    QList<ReferenceChar> out;
    for (QChar c : text)
        out.append({c, QColor(Qt::white).rgba(), false});
    // The search starts from the beginning each time, because a removal can join a new code that
    // begins before the place of the old one.
    for (qsizetype p = text.indexOf("|c"); p >= 0; p = text.indexOf("|c")) {
        const QRgb color = Flintwell::colorWithHexString("0x" + text.mid(p + 2, 8)).rgba();
        // Two characters of mark and eight of digits, or whatever is left. The text and the list
        // must lose the same number of places, or characters and colours would no longer line up.
        const qsizetype removed = qMin<qsizetype>(10, text.size() - p);
        text.remove(p, removed);
        out.remove(p, removed);
        // Everything up to the end is painted, and a later code paints over its own part, which
        // leaves each colour reaching to the next code.
        for (qsizetype i = p; i < out.size(); ++i)
            out[i] = {out[i].c, color, true};
    }
    return out;
}

} // namespace

TEST(WowBoxCatalogue, ColourCodesReadInOnePassAsOneCodeAtATime)
{
    // Texts made of the characters that codes are made of, so that codes
    // meet, overlap, join when one is removed and run off the end.
    const QString alphabet = QStringLiteral("|cCrRnN0F8x红");
    // A fixed start value makes the same 3000 texts on every run, so a failure can be repeated.
    quint32 seed = 12345;
    // A linear congruential generator that relies on unsigned wrap-around. The upper 16 bits are
    // used because the low bits of such a generator repeat after short periods.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // 0 to 27 characters, so the empty text is possible, and so are texts long enough for two
        // whole codes.
        const int length = int(next() % 28);
        for (int i = 0; i < length; ++i)
            text.append(alphabet.at(next() % alphabet.size()));
        PluginList_PluginitemsItem item;
        item.descript = text;
        const AttributedText attributed = item.attributedDescript();
        const QList<ReferenceChar> expected = referenceColourCodes(text);
        SCOPED_TRACE(text.toStdString());
        // Checked before the loop, which indexes both results by the same position.
        ASSERT_EQ(attributed.string.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QTextCharFormat format = attributed.formatAt(i);
            ASSERT_EQ(attributed.string.at(i), expected[i].c) << i;
            ASSERT_EQ(format.foreground().color().rgba(), expected[i].color) << i;
            ASSERT_EQ(format.hasProperty(QTextFormat::FontPixelSize), expected[i].font) << i;
        }
    }
}

TEST(WowBoxCatalogue, RowShowsALongDescriptionCut)
{
    struct Case {
        const char* what;
        QString descript;
        // Counted after the codes are gone: each repeat of the first text leaves one character and
        // a carriage return, so 20,000 repeats give 40,000. In the third, "a" and a line feed give
        // 2 x 500.
        qsizetype fullLength;  // of the attributed description
    } cases[] = {
        {"20,000 colour codes", QStringLiteral("|cFFFF0000红|r").repeated(20000), 40000},
        {"one long line", QString(5000, QLatin1Char('w')), 5000},
        {"many short lines", QStringLiteral("a|n").repeated(500), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginList_PluginitemsItem item;
        item.descript = c.descript;
        // The cut belongs to the display text only; the attributed description keeps its full
        // length.
        EXPECT_EQ(item.attributedDescript().string.size(), c.fullLength);
        const AttributedText shown = item.displayDescript();
        // The one extra character is the ellipsis.
        EXPECT_LE(shown.string.size(), tabs::kMaxShownDescriptChars + 1);
        // A text of n lines holds n - 1 line feeds.
        EXPECT_LE(shown.string.count(QLatin1Char('\n')), tabs::kMaxShownDescriptLines - 1);
        EXPECT_TRUE(shown.string.endsWith(QChar(0x2026)));
        // The formats stay inside the text and the ellipsis keeps the colour.
        ASSERT_FALSE(shown.formats.isEmpty());
        // The last format range has to end exactly at the end of the text, ellipsis included. A
        // range left at its old length would point past the cut.
        const QTextLayout::FormatRange& last = shown.formats.last();
        EXPECT_EQ(last.start + last.length, shown.string.size());
        // The row's height must come from the text as cut, or the row would be as tall as the full
        // description.
        EXPECT_FLOAT_EQ(item.heightForCell(), tabs::describedRowHeight(shown.string));
    }
    // A description within the caps is shown whole.
    PluginList_PluginitemsItem fits;
    fits.descript = QStringLiteral("a|nb");
    EXPECT_EQ(fits.displayDescript().string, QStringLiteral("a\nb"));
}

TEST(WowBoxCatalogue, RowShowsEveryLineEndAsOneLineBreak)
{
    PluginList_PluginitemsItem item;
    // The attributed text is "a\r\nb\rc". The carriage return with its line feed becomes one
    // break, and the lone carriage return becomes another.
    item.descript = QStringLiteral("|cFFFF0000a|r|nb|rc");
    const AttributedText shown = item.displayDescript();
    EXPECT_EQ(shown.string, QStringLiteral("a\nb\nc"));
    // "c" has moved from index 5 to 4 because the pair became one character, so the formats must
    // move with the text to keep it red.
    EXPECT_EQ(shown.formatAt(4).foreground().color().rgba(), QColor::fromRgbF(1, 0, 0, 1).rgba());

    // A carriage return breaks the line in the row's height as a line feed does.
    PluginList_PluginitemsItem one, cr, lf, none;
    one.descript = QStringLiteral("ab");
    cr.descript = QStringLiteral("a|rb");
    lf.descript = QStringLiteral("a|nb");
    EXPECT_FLOAT_EQ(cr.heightForCell(), lf.heightForCell());
    EXPECT_GT(cr.heightForCell(), one.heightForCell());
    // A missing description takes the same height as an empty one.
    EXPECT_FLOAT_EQ(none.heightForCell(), tabs::describedRowHeight(QString()));
    EXPECT_GT(none.heightForCell(), 30.0f);

    PluginList_PluginitemsItem summary;
    summary.name = QStringLiteral("甲");
    summary.foldername = QStringLiteral("Alpha");
    summary.author = QStringLiteral("Ann");
    summary.descript = QStringLiteral("d");
    EXPECT_EQ(summary.toString(), QStringLiteral("名称:甲\t目录:Alpha\n作者:Ann\n描述:d"));
}

TEST(WowBoxDocuments, ManifestAndCrcListFields)
{
    // Values are converted to the type of their field: the text "7" becomes a number and the
    // number 12 becomes text. A key that no field takes is ignored, and a field that the document
    // leaves out stays unset.
    const auto manifest = AddonsUpdater::fromReply(json(R"({"plugjsonaddr": "http://h/crc.json",
        "pluglistjsonaddr": "http://h/list.json", "pluglistjsonaddr_TW": "http://h/tw.json",
        "crc32": 4294967295, "mainIndex": "7", "ver": 12, "unknown": [1]})"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->plugjsonaddr, QStringLiteral("http://h/crc.json"));
    EXPECT_EQ(manifest->pluglistjsonaddr, QStringLiteral("http://h/list.json"));
    EXPECT_EQ(manifest->crc32, 4294967295u);
    EXPECT_EQ(manifest->mainIndex, 7);
    EXPECT_EQ(manifest->ver, QStringLiteral("12"));
    EXPECT_FALSE(manifest->httpaddr);
    EXPECT_FALSE(AddonsUpdater::fromReply(std::nullopt));

    // The literal is raw, so the doubled backslash is a JSON escape and the parsed path holds a
    // single one. The CRC values sit on the edges of the number ranges, written both as numbers
    // and as text.
    const auto crc = PluginCrcList::fromReply(json(R"({"Crc32": [{"folder": "Alpha", "files": [
        {"file": "libs\\Lib.lua", "CrcVal": 4294967295}, {"file": "a.lua", "CrcVal": 0}, {"file": "b.lua"},
        {"file": "signed.lua", "CrcVal": -872187034},
        {"file": "min.lua", "CrcVal": -9223372036854775808}, {"file": "minText.lua", "CrcVal": "-9223372036854775808"},
        {"file": "below.lua", "CrcVal": -2147483649}, {"file": "huge.lua", "CrcVal": 18446744073709551616},
        {"file": "hugeText.lua", "CrcVal": "99999999999999999999"}]}]})"));
    ASSERT_TRUE(crc);
    ASSERT_EQ(crc->Crc32->size(), 1);
    const auto& files = *crc->Crc32->at(0)->files;
    // The path for use has forward slashes, while the stored one stays as the list wrote it.
    EXPECT_EQ(files.at(0)->file(), QStringLiteral("libs/Lib.lua"));
    EXPECT_EQ(files.at(0)->storedFile(), QStringLiteral("libs\\Lib.lua"));
    EXPECT_EQ(files.at(0)->checksum(), 4294967295u);
    EXPECT_EQ(files.at(1)->checksum(), 0u);
    EXPECT_EQ(files.at(2)->checksum(), 0u);
    // Written as a signed 32-bit number: the same CRC, not "no checksum".
    EXPECT_EQ(files.at(3)->checksum(), 3422780262u);
    // Beyond the signed 32-bit range: read as any unsigned number, saturated.
    EXPECT_EQ(files.at(4)->checksum(), 0u);
    // The lowest 64-bit number gives 0 in either notation, and so does -2147483649, one below the
    // signed 32-bit range. At the other end, values from 2^64 up stop at the largest 64-bit
    // number.
    EXPECT_EQ(files.at(5)->checksum(), 0u);
    EXPECT_EQ(files.at(6)->checksum(), 0u);
    EXPECT_EQ(files.at(7)->checksum(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(files.at(8)->checksum(), std::numeric_limits<quint64>::max());
    // Text where a list belongs rejects the document, at the top level as well as inside a folder.
    EXPECT_FALSE(PluginCrcList::fromReply(json(R"({"Crc32": "none"})")));
    EXPECT_FALSE(PluginCrcList::fromReply(json(R"({"Crc32": [{"folder": "A", "files": "none"}]})")));
}

namespace {

// The WowBox walk over a CRC-32 list against a real AddOns folder.
class WowBoxCrcWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        addons = dir.filePath("AddOns");
        install("Alpha/same.lua", "same");
        install("Alpha/changed.lua", "old");
        install("Alpha/libs/Lib.lua", "lib");
    }
    // Writes the file and enters it in the scan under its path below AddOns, as if a scan of the
    // folder had found it. The file is closed before its attributes object is made, so the content
    // is on disk by then.
    void install(const QString& relative, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(addons + "/" + relative).path());
        QFile f(addons + "/" + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        scan.insert(relative, std::make_shared<FileAttributes>(addons + "/" + relative));
    }
    static quint64 crcOf(const QByteArray& content) { return Flintwell::crc32Value(content); }

    // The ignore check captures the fixture and reads the list of ignored names when it is called,
    // so a rule must not outlive the test.
    tabs::FileListComparison::Rule rule()
    {
        tabs::FileListComparison::Rule r;
        r.addonsPath = addons;
        r.workPath = dir.filePath("cache/Vovediz");
        r.fileBaseUrl = QUrl("http://127.0.0.1:9/wowplugin/AddOns");
        r.suffix = ".7z";
        r.isIgnored = [this](const QString& key) { return ignored.contains(key); };
        return r;
    }

    QTemporaryDir dir;
    QString addons;
    // Keyed by the path below AddOns with forward slashes, such as "Alpha/libs/Lib.lua".
    FileAttributesMap scan;
    QStringList ignored;
};

// Backslashes are doubled for JSON, but quotes are not escaped, so a path must not contain any.
// Without a CRC the key is left out altogether, which is a different document from one that says
// 0.
QByteArray fileEntry(const QString& path, std::optional<quint64> crc)
{
    QByteArray e = R"({"file": ")" + QString(path).replace("\\", "\\\\").toUtf8() + "\"";
    if (crc)
        e += R"(, "CrcVal": )" + QByteArray::number(*crc);
    return e + "}";
}

} // namespace

TEST_F(WowBoxCrcWalkTest, FetchesMissingAndChangedFilesByCrc)
{
    ignored = {"Ign"};
    QByteArray doc = R"({"Crc32": [{"folder": "Alpha", "files": [)";
    doc += fileEntry("same.lua", crcOf("same")) + ",";                 // equal: skipped
    doc += fileEntry("changed.lua", crcOf("new")) + ",";               // differs: fetched
    doc += fileEntry("libs\\Lib.lua", crcOf("lib")) + ",";             // equal under "/": skipped
    doc += fileEntry("new dir\\a%20b.lua", crcOf("ab")) + ",";         // missing: fetched
    doc += fileEntry("zero.lua", 0) + ",";                             // no checksum: never
    doc += fileEntry("nocrc.lua", std::nullopt) + ",";
    doc += fileEntry("..\\..\\..\\evil.lua", crcOf("evil")) + "]},";   // leads out: refused
    doc += R"({"folder": "Ign", "files": [)" + fileEntry("a.lua", 1) + "," + fileEntry("b.lua", 2) + "]},";
    doc += R"({"files": [)" + fileEntry("orphan.lua", 3) + "]}]}";    // no folder: refused
    const auto list = PluginCrcList::fromReply(json(doc));
    ASSERT_TRUE(list);

    FileUpdater run;
    tabs::FileListComparison comparison(scan, run, rule());
    // Fills the run in list order, which is why the changed file comes before the missing one
    // below.
    WowBoxViewController::walkCrcList(*list, comparison);
    EXPECT_EQ(comparison.foundCount(), 2);
    // The ignored folder counts once although it lists two files.
    EXPECT_EQ(comparison.ignoredCount(), 1);
    // One is the path that climbs out of AddOns, the other is the entry without a folder. The two
    // files without a checksum appear in none of the three counts.
    EXPECT_EQ(comparison.refusedCount(), 2);
    ASSERT_EQ(run.files().size(), 2);
    const auto& changed = *run.files().at(0);
    EXPECT_EQ(changed.relativePath(), "Alpha/changed.lua");
    EXPECT_EQ(changed.url().toString(QUrl::FullyEncoded), "http://127.0.0.1:9/wowplugin/AddOns/Alpha/changed.lua.7z");
    EXPECT_EQ(changed.rawSavePath(), dir.filePath("cache/Vovediz/Alpha/changed.lua.7z"));
    EXPECT_EQ(changed.compressSuffix(), ".7z");
    // The CRC is the one from the list, taken over the plain content and not over the 7z archive
    // that is downloaded.
    EXPECT_EQ(changed.crc32Value(), crcOf("new"));
    EXPECT_FALSE(changed.md5());
    // Fetched with the escape resolved, kept under the path as written.
    const auto& escaped = *run.files().at(1);
    EXPECT_EQ(escaped.relativePath(), "Alpha/new dir/a%20b.lua");
    // The space in the folder name and the escape in the file name both end up as a single "%20";
    // encoding the written path as it stands would have given "%2520" for the second.
    EXPECT_EQ(escaped.url().toString(QUrl::FullyEncoded), "http://127.0.0.1:9/wowplugin/AddOns/Alpha/new%20dir/a%20b.lua.7z");
}
