// Writes the seed inputs of every fuzz target, made by the tests' own
// archive builders, so that no binary seed is kept in the repository.
// Usage: make_fuzz_seeds <folder>; writes <folder>/<target>/<seed>.
#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <cstdio>
#include <functional>

#include "platform/ArchiveReader.h"
#include "sample/BigFootSample.h"
#include "support/ArchiveBuilder.h"
#include "support/RarWriter.h"

using testsupport::ArchiveBuilder;
using testsupport::RarWriter;

namespace {

// Set once by main before the first seed function runs; the seeds and the scratch archive both go
// below it.
QString g_root;
// Failures are counted instead of ending the run, so one broken seed does not keep the later ones
// from being written.
int g_failures = 0;

// Writes one seed as <root>/<target>/<name>. Empty bytes count as a failure, which also catches an
// archive that was made but read back as nothing.
void seed(const char* target, const QString& name, const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        std::fprintf(stderr, "make_fuzz_seeds: empty seed %s/%s\n", target, qPrintable(name));
        ++g_failures;
        return;
    }
    // mkpath succeeds on a folder that already exists, so repeated calls for one target are fine.
    // A folder that cannot be made shows up as the failed write below.
    const QString folder = g_root + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    if (!testsupport::writeBytes(folder + QLatin1Char('/') + name, bytes)) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s/%s\n", target, qPrintable(name));
        ++g_failures;
    }
}

// An archive made by `make` at a scratch path, as a seed.
void archiveSeed(const char* target, const QString& name, const std::function<bool(const QString&)>& make)
{
    // The scratch file sits beside the target folders, not inside one, so it does not end up among
    // the seeds. It is removed first because a failed `make` returns before the last remove and
    // can leave a partial archive behind.
    const QString scratch = g_root + QStringLiteral("/.scratch");
    QFile::remove(scratch);
    if (!make(scratch)) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot make %s/%s\n", target, qPrintable(name));
        ++g_failures;
        return;
    }
    seed(target, name, testsupport::readBytes(scratch));
    QFile::remove(scratch);
}

// Repeatable text of exactly `size` bytes, the same on each run. For bulk(10) the loop appends "0
// ", "7919 " and "15838 ", 13 bytes in all, and the cut leaves "0 7919 158".
QByteArray bulk(int size)
{
    QByteArray data;
    for (int i = 0; data.size() < size; ++i)
        data += QByteArray::number(i * 7919) + ' ';
    return data.left(size);
}

void zipSeeds()
{
    const char* t = "zip";
    archiveSeed(t, "list.z", [](auto p) { return ArchiveBuilder().file("filelist.xml", "<list><AddOn/></list>").write(p); });
    // "Addon/deep/sub" has no folder entry of its own, so a reader has to create the parents of
    // b.lua from its name. The last file separates its folders with backslashes.
    archiveSeed(t, "addon.zip", [](auto p) {
        return ArchiveBuilder()
            .folder("Addon")
            .file("Addon/Addon.toc", "## Title: Addon")
            .file("Addon/deep/sub/b.lua", bulk(3000))
            .file("Addon\\win\\d.lua", "d")
            .write(p);
    });
    archiveSeed(t, "stored.zip", [](auto p) { return ArchiveBuilder().stored().file("a.lua", bulk(500)).file("b.lua", "b").write(p); });
    archiveSeed(t, "gbk.zip", [](auto p) { return ArchiveBuilder().nameCharset("CP936").file(u8"中文.lua", "cn").write(p); });
    archiveSeed(t, "encrypted.zip", [](auto p) { return ArchiveBuilder().encrypted("secret").file("a.txt", "x").write(p); });
    archiveSeed(t, "link.zip", [](auto p) { return ArchiveBuilder().link("lnk", "../outside").file("a.txt", "a").write(p); });
    archiveSeed(t, "device.zip", [](auto p) { return ArchiveBuilder().device("dev").file("a.txt", "a").write(p); });
    // Three names that leave the target folder: by a leading "..", by an absolute path, and by
    // climbing further than they descend. "a/../../z" enters a, leaves it and goes up once more,
    // which amounts to "../z".
    archiveSeed(t, "unsafe.zip", [](auto p) { return ArchiveBuilder().file("../x", "x").file("/abs", "y").file("a/../../z", "z").write(p); });
    // The content is 20000 bytes but the entry declares 100, so a reader that trusts the declared
    // size meets more data than announced. The archive must be written before it can be altered,
    // hence the order around &&.
    archiveSeed(t, "understated.zip", [](auto p) {
        return ArchiveBuilder().file("big.bin", bulk(20000)).write(p) && testsupport::declareZipEntrySize(p, "big.bin", 100);
    });
    archiveSeed(t, "badcrc.zip", [](auto p) {
        // Stored data stands in the archive as it is, so a piece of it can be found there again.
        // mid(10) drops "CRC-DATA-0" and leaves "123456789-abcdefghij" as the piece to damage.
        const QByteArray data = "CRC-DATA-0123456789-abcdefghij";
        return ArchiveBuilder().stored().file("a.txt", data).write(p) && testsupport::flipByteOf(p, data.mid(10));
    });
}

void sevenZipSeeds()
{
    const char* t = "7z";
    using F = ArchiveBuilder::Format;
    archiveSeed(t, "one.7z", [](auto p) { return ArchiveBuilder(F::SevenZip).file("Foo.lua", "print(1)").write(p); });
    // Two entries end in Foo.lua. The one SevenZipFuzz asks for is the top-level one, placed last,
    // behind a namesake in a folder and 4000 bytes of padding.
    archiveSeed(t, "several.7z", [](auto p) {
        return ArchiveBuilder(F::SevenZip).folder("sub").file("sub/Foo.lua", "in a folder").file("pad.txt", bulk(4000)).file("Foo.lua", bulk(2000)).write(p);
    });
    // Here the name asked for belongs to a link, not to a regular file.
    archiveSeed(t, "names.7z", [](auto p) {
        return ArchiveBuilder(F::SevenZip).file(u8"中文.lua", "cn").file("..\\x", "x").link("Foo.lua", "/etc/passwd").write(p);
    });
}

void rarSeeds()
{
    const char* t = "rar";
    archiveSeed(t, "addon.rar", [](auto p) {
        return RarWriter()
            .folder("Foo")
            .file("Foo\\Foo.toc", "## Title: Foo")
            .folder("Foo\\Locales")
            .file(u8"Foo\\Locales\\中文.lua", "cn")
            .file("Other/readme.txt", bulk(3000))
            .write(p);
    });
    // The raw name is not valid UTF-8: 0xD6 opens a two-byte sequence that 0xD0 cannot continue.
    // Its last hex escape ends at the dot; a hex digit there would be taken into the escape.
    archiveSeed(t, "odd.rar", [](auto p) {
        return RarWriter()
            .link("lnk", "../outside")
            .device("dev")
            .rawNameFile("\xD6\xD0\xCE\xC4.txt", "gbk")
            .encryptedFile("secret.txt", "x")
            .badCrcFile("bad.txt", "CRC-DATA-0123456789")
            .file("../x", "x")
            .write(p);
    });
}

void xmlSeeds()
{
    const char* t = "xml_dictionary";
    seed(t, "bigfoot.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<FileList version="2"><AddOn name="Foo" Title-zhCN="插件" X-Revision="12" LoadOnDemand="1">
<File path="Foo.toc" checksum="0123456789abcdef0123456789abcdef"/><File path="libs\a.lua" checksum=""/></AddOn>
<AddOn name="Bar"><Dependencies>Foo</Dependencies><File path="Bar.lua" checksum="x"/><File path="b.lua" checksum="y"/></AddOn></FileList>)");
    // "<b>&" is well-formed only because it stands in a CDATA section. The servers are child
    // elements here, while kEuiDescription gives them as attributes.
    seed(t, "eui.xml", R"(<EUI><Status lock="0" warning=""/><AddOns normalUrl="stable/" devUrl="dev/" fontUrl="font/ARHei.zip"/>
<OtherAddOns><A name="X" ver="1" url="x.zip" dirlist="X|X_Config"><desc><![CDATA[描述 <b>&]]></desc></A><A name="Y" url="y.zip"/></OtherAddOns>
<Server><s1>http://127.0.0.1/1/</s1><s2>http://127.0.0.1/2/</s2></Server><!-- note --></EUI>)");
    // The same two fields come once as child elements and once as attributes.
    seed(t, "euilist.xml", R"(<r><Ver>3</Ver><File><Url>Interface\AddOns\A\a.lua</Url><Md5>abc</Md5></File><File Url="b" Md5="d"/>
<DeleteFile name="Old" type="1"/><DeleteFile name="Older"/></r>)");
    // The document declares GB2312 but is encoded as GB 18030. The difference matters: 堃 and 喆 are
    // not in GB2312, and 𠀋 lies beyond U+FFFF, so it takes four bytes here and a surrogate pair in
    // a QString.
    QStringEncoder gb("GB18030");
    seed(t, "mogu-gb.xml", gb(QStringLiteral(R"(<?xml version="1.0" encoding="GB2312"?><list ver="2015.03.01" DownLoadUrl="http://h/">
<P Name="魔兽插件堃喆" Ver="1.0" Folder="Foo" Url="a/Foo.rar" Id="1"/><P Name="𠀋" Folder="Bar" Url="b.rar"/></list>)")));
    // With the internal entity expanded, the text is "AAAAAAAA<中".
    seed(t, "entities.xml", R"(<!DOCTYPE r [<!ENTITY a "AAAA">]><r><t>&a;&a;&lt;&#x4E2D;</t></r>)");
    // Seventy elements are opened and none is closed, so this input is both deep and cut short.
    QByteArray deep;
    for (int i = 0; i < 70; ++i)
        deep += "<e>";
    seed(t, "deep.xml", deep);
    seed(t, "truncated.xml", R"(<list ver="1"><P Name="a"/><P Na)");
}

void jsonSeeds()
{
    const char* t = "wowbox_json";
    // 4294967295 is the largest unsigned 32-bit value and does not fit a signed int; the other
    // checksum is negative, and one address is null.
    seed(t, "manifest.json", R"({"plughttpaddr":"http://h/","plugjsonaddr":"http://h/crc.json","crc32":4294967295,
"pluglistjsonaddr":"http://h/list.json","mainIndex":7,"ver":"12","enforce":"1","pluglistcrc":-5,"httpaddr":null})");
    // The categories hold 2, 1 and no add-ons. For the count in WowBoxJsonFuzz to hold, the
    // all-add-ons category in front must have 3, as 2 * 3 = 3 + 2 + 1.
    seed(t, "catalogue.json", R"({"plugins":[{"name":"A","icon":"x","pluginitems":[{"author":"a","name":"甲","descript":"|cFFFF0000Red|rNormal","foldername":"Alpha"},
{"name":"b","foldername":"Beta"}]},{"name":"B","pluginitems":[{"name":"c","foldername":"Gamma"}]},{"name":"Empty"}]})");
    // CrcVal appears above the signed 32-bit range, as zero, missing, negative and as a string. In
    // the raw literal "\\" stays a JSON escape, so the parsed path has one backslash.
    seed(t, "crclist.json", R"({"Crc32":[{"folder":"Alpha","files":[{"file":"libs\\Lib.lua","CrcVal":4294967295},
{"file":"a.lua","CrcVal":0},{"file":"b.lua"},{"file":"s.lua","CrcVal":-872187034},{"file":"t.lua","CrcVal":"3421780262"}]},{"folder":"Beta","files":[]}]})");
    seed(t, "deep.json", QByteArray(70, '[') + QByteArray(70, ']'));
    QStringEncoder gb("GB18030");
    seed(t, "gb.json", gb(QStringLiteral(R"({"Crc32":[{"folder":"中文","files":[{"file":"说明.lua","CrcVal":1}]}]})")));
}

void pingSeeds()
{
    const char* t = "ping_summary";
    seed(t, "linux.txt", "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n\n--- 127.0.0.1 ping statistics ---\n"
                         "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
                         "rtt min/avg/max/mdev = 0.045/0.045/0.045/0.000 ms\n");
    seed(t, "macos.txt", "PING h (1.2.3.4): 56 data bytes\n\n--- h ping statistics ---\n"
                         "1 packets transmitted, 1 packets received, 0.0% packet loss\n"
                         "round-trip min/avg/max/stddev = 12.345/12.345/12.345/0.000 ms\n");
    // Zero in several spellings; PingSummaryFuzz fails if a round trip of 0 is given as a result.
    seed(t, "zeros.txt", "rtt min/avg/max/mdev = 0.000/0/0.0/0 ms\n");
    // PingSummaryFuzz also takes the first 64 characters of its input as a host, and this seed is
    // meant for that half.
    seed(t, "host.txt", "example.com");
}

void moguSeeds()
{
    const char* t = "mogu_version";
    // With two "Plug=" lines the first one counts, so the list version is 2015.03.01.
    seed(t, "info.txt", "Soft=1.2\r\nPlug=2015.03.01\r\nPlug=2016.01.01\r\n");
    seed(t, "lower.txt", "plug=1\r\n");
    QStringEncoder gb("GB18030");
    // The value has a blank inside and one at its end. MoguVersionFuzz looks for "Plug=" plus the
    // version in the text, which holds whether or not the last blank is trimmed.
    seed(t, "gb.txt", gb(QStringLiteral("说明=魔兽\r\nPlug=版本 1 \r\n")));
}


// The BigFoot list as its sample server writes it.
void bigfootSeeds()
{
    using bigfootsample::SampleAddOn;
    using bigfootsample::SampleFile;
    const char* t = "bigfoot_list";
    // The second add-on has no value where the others have "Foo" and "Bar". The last one has a
    // path that climbs two levels up and one with "." and empty components.
    seed(t, "sample.xml",
         bigfootsample::fileListXml({
             SampleAddOn{QStringLiteral("Foo"),
                         {{QStringLiteral("Title-zhCN"), QStringLiteral("插件")}, {QStringLiteral("X-Revision"), QStringLiteral("12")},
                          {QStringLiteral("LoadOnDemand"), QStringLiteral("1")}, {QStringLiteral("Dependencies"), QStringLiteral("Bar")}},
                         QStringLiteral("说明"),
                         {SampleFile(QStringLiteral("Foo.toc"), "## Title: Foo"), SampleFile(QStringLiteral("libs\\a.lua"), "a"),
                          SampleFile(QStringLiteral("blank.lua"), "b", QStringLiteral(" "))}},
             SampleAddOn{std::nullopt, {}, std::nullopt, {SampleFile(QStringLiteral("x.lua"), "x")}},
             SampleAddOn{QStringLiteral("Bar"), {}, std::nullopt,
                         {SampleFile(QStringLiteral("..\\..\\evil.lua"), "e"), SampleFile(QStringLiteral("./a//b.lua"), "b")}},
         }));
    seed(t, "one.xml", bigfootsample::fileListXml({SampleAddOn{QStringLiteral("Solo"), {}, std::nullopt, {SampleFile(QStringLiteral("Solo.lua"), "s")}}}));
}

// Variants of one field stand side by side: desc as a child and as an attribute, url with and
// without a leading slash, and dirlist folders written plain, with a trailing slash and with "./".
const char* const kEuiDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<EUI>
  <Status lock="0"><warning>注意</warning></Status>
  <AddOns devUrl="dev/" normalUrl="normal/" ptrUrl="ptr/" betaUrl="beta/" gfUrl="gf/" fontUrl="font/ARHei.zip" tfUrl="tf/"/>
  <App ver="7.1" url="app.dmg" md5="abc"/>
  <OtherAddOns>
    <A name="Grid" ver="1.2" url="other/Grid.zip" dirlist="Grid|Grid_Options/|./Grid_Extra" toc="Grid.toc">
      <desc>团队框架</desc>
    </A>
    <A name="Meter" ver="3" url="/other/Meter.zip" dirlist="Meter" desc="伤害统计"/>
  </OtherAddOns>
  <Module>
    <A name="m1" desc="d1" url="u1" filelist="f1" imgurl="i1"/>
    <A name="m2" desc="d2"/>
  </Module>
  <Server s1="http://a.example/eui/" s2="http://b.example/" s3="http://c.example/" s4="http://d.example/"/>
</EUI>)";

const char* const kEuiFileList = R"(<?xml version="1.0"?>
<EuiList>
  <Ver>20240101</Ver>
  <File Url="Interface\AddOns\EUI\core.lua" Md5="ABCDEF"/>
  <File><Url>Interface/AddOns/EUI/EUI.toc</Url><Md5>00ff</Md5></File>
  <File Url="Interface\AddOns/Mixed\a b.lua" Md5=""/>
  <DeleteFile name="OldGrid" type="dir"/>
  <DeleteFile name="Bad/file.lua"/>
</EuiList>)";

void euiSeeds()
{
    const char* t = "eui_documents";
    seed(t, "eui.xml", kEuiDescription);
    seed(t, "euilist.xml", kEuiFileList);
    // Servers s2 and s5 without s1, so nothing may count on the numbering starting at 1 or having
    // no gaps.
    seed(t, "sparse.xml", R"(<r><AddOns normalUrl=""/><Server s2="http://b/" s5="http://e/"/></r>)");
    seed(t, "text-entry.xml", R"(<x><OtherAddOns><A>text</A><A name="B"/></OtherAddOns><Server s1="http://a/"/></x>)");
    seed(t, "cut.xml", R"(<EuiList><Ver>1</Ver><File Url="a.lua" Md5="aa"/><File Url="b.l)");
}

// A "pluglist.xml" as the Mogu tests write it: P elements with attributes,
// and one with children.
void moguListSeeds()
{
    const char* t = "mogu_list";
    // Two entries claim to be installed, yet MoguListFuzz fails if one is read that way. The third
    // has neither Ver nor Id, and its folder and archive both point upwards.
    seed(t, "pluglist.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<PlugList ver="2015.03.01">
  <DownLoadUrl>http://dl.example/soft/</DownLoadUrl>
  <P Name="魔兽助手" Ver="1.0" Folder="Helper" Url="plug/Helper.rar" Id="7" installed="true"/>
  <P Id="8">
    <Name>Bar</Name><Ver>v2</Ver><Folder>Bar</Folder><Url>plug/Bar 2.rar</Url><installed>1</installed>
  </P>
  <P Name="Up" Folder="../Up" Url="../../x.rar"/>
</PlugList>
)");
    QStringEncoder gb("GB18030");
    seed(t, "gb.xml", gb(QStringLiteral(R"(<?xml version="1.0" encoding="GB2312"?><list ver="2015.03.01" DownLoadUrl="http://h/">
<P Name="魔兽插件堃喆" Ver="1.0" Folder="Foo" Url="a/Foo.rar" Id="1"/><P Name="𠀋" Folder="Bar" Url="b.rar"/></list>)")));
    seed(t, "truncated.xml", R"(<list ver="1"><P Name="a"/><P Na)");
}

void manifestSeeds()
{
    const char* t = "update_manifest";
    seed(t, "manifest.json", R"({"ver":"120","vername":"1.2.0","note":"修复\n改进","url":"https://example.com/dl/Quillmoor-1.2.0.dmg",
"hisUrl":"https://example.com/history"})");
    // Numbers where UpdateManifestFuzz looks for strings: its checks of ver and vername are
    // skipped for these types, but the window is still filled.
    seed(t, "numbers.json", R"({"ver":120.5,"vername":1.2,"url":"https://example.com/dl/","note":null})");
    // The number is 2^63, one more than a qint64 holds, with a blank and a sign before it and a
    // letter after. Percent-decoded, the end of the address reads "../../x".
    seed(t, "escape.json", R"({"ver":" +9223372036854775808x","url":"http://h/a/..%2F..%2Fx","hisUrl":"file:///etc"})");
    seed(t, "error.json", R"({"error":"42 busy"})");
}

void replySeeds()
{
    const char* t = "reply_text";
    // There is no newline, so ReplyTextFuzz takes the whole input as a body and assumes GB 18030,
    // which is how it is encoded.
    seed(t, "gb.txt", QStringEncoder("GB18030")(QStringLiteral(R"({"Crc32":[{"folder":"中文","files":[]}]})")));
    // The body starts with a byte order mark, the one thing ReplyTextFuzz lets strict UTF-8
    // decoding drop.
    seed(t, "utf8.txt", "UTF-8\n\xEF\xBB\xBF{\"a\":[1,2,{\"b\":\"\xE4\xB8\xAD\"}]}");
    seed(t, "latin1.txt", "ISO-8859-1\n{\"a\":\"\xE9\"}");
    // Seven UTF-16 units make 14 bytes. The length must be given because the second byte is
    // already zero and would end a C string. The units are in the host's byte order, so the label
    // fits a little-endian host.
    seed(t, "utf16.txt", QByteArray("UTF-16LE\n") + QByteArray(reinterpret_cast<const char*>(u"{\"a\":1}"), 14));
    seed(t, "error.txt", "utf-8\n{\"error\":\"7 later\",\"message\":\"x\"}");
    seed(t, "unknown.txt", "x-no-such-set\n{}");
    seed(t, "array.txt", "[1,2,3]");
}

void relativePathSeeds()
{
    const char* t = "relative_paths";
    seed(t, "plain.txt", "/games/World/Interface/AddOns\nFoo/libs/a.lua");
    seed(t, "backslash.txt", "/AddOns/\nFoo\\libs\\\\b.lua");
    // The standard forms are "AddOns/x" and "a/b/c.d.lua", which join to "AddOns/x/a/b/c.d.lua".
    seed(t, "dots.txt", "AddOns//x/\n./a/./b/c.d.lua");
    seed(t, "up.txt", "/\n../a/..");
    // The base already ends in its slash, so the joined path must be "/a", not "//a".
    seed(t, "root.txt", "/\na");
    // Without a newline RelativePathFuzz uses its own base and takes the whole input as the
    // relative path.
    seed(t, "nobase.txt", "a/b/.hidden");
    // One whole surrogate pair, then a lone low half. Valid UTF-8 cannot carry the half, so this
    // seed has to be UTF-16.
    const QString wide = QStringLiteral("/AddOns\nFoo/a") + QChar(0xD83D) + QChar(0xDE00) + QStringLiteral("/b")
                         + QChar(0xDC00) + QStringLiteral(".lua");
    // The leading 0xFF tells RelativePathFuzz to read the rest as UTF-16, two bytes a unit in host
    // order.
    seed(t, "utf16.txt", QByteArray(1, '\xFF') + QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2));
}

} // namespace

int main(int argc, char** argv)
{
    platform::useUtf8CharacterType();
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_root);
    zipSeeds();
    sevenZipSeeds();
    rarSeeds();
    xmlSeeds();
    jsonSeeds();
    pingSeeds();
    moguSeeds();
    bigfootSeeds();
    euiSeeds();
    moguListSeeds();
    manifestSeeds();
    replySeeds();
    relativePathSeeds();
    // The count itself is not returned: exit statuses are commonly cut to 8 bits, where 256
    // failures would look like success. Wrong usage gives 2.
    return g_failures == 0 ? 0 : 1;
}
