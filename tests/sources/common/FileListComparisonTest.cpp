/*
 * Checks how a file list is compared with the add-ons on disk: which listed files are queued in a
 * FileUpdater, under what address, save path and checksum, and what is counted. The fixture writes
 * two small files to a temporary folder and records their attributes in a scan map. Its tests give
 * that map, a new run and a rule to a comparison, then read the run's items and the counters; the
 * run is never started, so the base address serves only as text to build on. Two tests without the
 * fixture check the address building alone.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "engine/FileAttributes.h"
#include "engine/FileUpdater.h"
#include "platform/PathString.h"
#include "sources/common/FileListComparison.h"
#include "utility/FlintwellData.h"
#include "utility/FlintwellString.h"

namespace {

// The rule made here captures the fixture, so a comparison must not outlive it; the tests keep
// theirs as locals. The temporary folder goes away with the fixture.
class FileListComparisonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        addons = dir.filePath("AddOns");
        work = dir.filePath("cache/BigFoot");
        // QFile creates no parent folders, so Foo must exist before the installs below. The work
        // folder is not created, since the tests only compare save paths as text.
        QDir().mkpath(addons + "/Foo");
        install("Foo/Foo.toc", "toc");
        install("Foo/Foo.lua", "lua");
    }

    // Writes a file below AddOns and enters it in the scan under its relative path, the key a list
    // entry is looked up by. A failed open returns from this helper only, but called from SetUp it
    // still makes gtest skip the test body.
    void install(const QString& relative, const QByteArray& content)
    {
        QFile f(addons + "/" + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing flushes the buffered bytes, so the attributes made next describe the complete
        // file.
        f.close();
        scan.insert(relative, std::make_shared<FileAttributes>(addons + "/" + relative));
    }

    // Gives the digest as lower-case hex; tests that need the other case convert it themselves.
    static QString md5(const QByteArray& content)
    {
        return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    }

    tabs::FileListComparison::Rule rule(QString suffix = ".z")
    {
        tabs::FileListComparison::Rule r;
        r.addonsPath = addons;
        r.workPath = work;
        r.fileBaseUrl = QUrl("http://127.0.0.1:9/BigFoot/Interface/3.1/Interface/AddOns/");
        r.suffix = suffix;
        // Reads the ignored list at the time of the call, so a test may fill it before or after
        // making the rule. Names must match exactly, including case.
        r.isIgnored = [this](const QString& key) { return ignored.contains(key); };
        return r;
    }

    QTemporaryDir dir;
    QString addons;
    QString work;
    FileAttributesMap scan;
    QStringList ignored;
};

} // namespace

TEST_F(FileListComparisonTest, Md5RulesDecideWhatIsFetched)
{
    // An absent, empty or blank checksum means no fetch even though the file is missing on disk.
    // In "Foo/../../etc/passwd" the first ".." cancels Foo and the second climbs above AddOns.
    struct Case {
        QString relativePath;
        std::optional<QString> checksum;
        bool fetched;
    } cases[] = {
        {"Foo/Foo.toc", md5("toc"), false},            // same content
        {"Foo/Foo.toc", md5("toc").toUpper(), false},  // case does not matter
        {"Foo/Foo.lua", md5("other"), true},           // differs
        {"Foo/New.lua", md5("new"), true},             // missing
        {"Foo/Gone.lua", std::nullopt, false},         // no checksum: never fetched
        {"Foo/Gone2.lua", "", false},
        {"Foo/Gone3.lua", "  \n", false},
        {"Foo/../../etc/passwd", md5("x"), false},     // leads out: refused
        {"/etc/passwd", md5("x"), false},
        {"", md5("x"), false},
        {"Foo/bad\x01name", md5("x"), false},
    };
    for (const Case& c : cases) {
        // A new run and comparison per case keep the counts at 0 or 1, and let Foo/Foo.toc appear
        // twice without one case affecting the other.
        FileUpdater run;
        tabs::FileListComparison comparison(scan, run, rule());
        EXPECT_EQ(comparison.addFileWithMd5(c.relativePath, c.checksum), c.fetched) << c.relativePath.toStdString();
        EXPECT_EQ(comparison.foundCount(), c.fetched ? 1 : 0);
        EXPECT_EQ(run.itemCount(), c.fetched ? 1u : 0u);
    }
}

TEST_F(FileListComparisonTest, AddedItemCarriesAddressSavePathAndChecksum)
{
    FileUpdater run;
    tabs::FileListComparison comparison(scan, run, rule());
    // Upper case shows that the item keeps the checksum as the list gave it.
    const QString sum = md5("new").toUpper();
    ASSERT_TRUE(comparison.addFileWithMd5("Foo/sub dir/a%20b#1.lua", sum));
    ASSERT_EQ(run.files().size(), 1);
    const auto& item = *run.files().first();
    // Fetched from the address with the escape resolved and escaped again,
    // saved and installed under the path as written.
    EXPECT_EQ(item.url().toString(QUrl::FullyEncoded),
              "http://127.0.0.1:9/BigFoot/Interface/3.1/Interface/AddOns/Foo/sub%20dir/a%20b%231.lua.z");
    // On disk "%20" and "#" stay literal characters, while in the address "#" has to become "%23"
    // or it would start a fragment.
    EXPECT_EQ(item.rawSavePath(), work + "/Foo/sub dir/a%20b#1.lua.z");
    EXPECT_EQ(item.relativePath(), "Foo/sub dir/a%20b#1.lua");
    EXPECT_EQ(item.compressSuffix(), ".z");
    EXPECT_EQ(item.md5(), sum);
    EXPECT_EQ(item.crc32Value(), 0u);
}

TEST_F(FileListComparisonTest, IgnoredAddOnCountsOnceAndRefusedPathsAreNotCounted)
{
    ignored = {"Bar"};
    FileUpdater run;
    tabs::FileListComparison comparison(scan, run, rule());
    EXPECT_FALSE(comparison.beginAddOn(QStringLiteral("Bar")));
    EXPECT_TRUE(comparison.beginAddOn(QStringLiteral("Foo")));
    // An add-on without a name cannot match the ignored list, so its files are still compared.
    EXPECT_TRUE(comparison.beginAddOn(std::nullopt));
    comparison.addFileWithMd5("Foo/a.lua", md5("a"));
    comparison.addFileWithMd5("Foo/a.lua", md5("a"));  // the run takes a path once
    comparison.addFileWithMd5("../a.lua", md5("a"));
    // Of the three calls the first is found, the second repeats its path and the third is only
    // counted as refused.
    EXPECT_EQ(comparison.foundCount(), 1);
    EXPECT_EQ(comparison.ignoredCount(), 1);
    EXPECT_EQ(comparison.refusedCount(), 1);
}

TEST_F(FileListComparisonTest, CrcRules)
{
    const quint64 tocCrc = scan.value("Foo/Foo.toc")->crcValue();
    // Zero stands for no checksum, so a zero here would let the next expectation pass without any
    // comparison.
    ASSERT_NE(tocCrc, 0u);
    FileUpdater run;
    tabs::FileListComparison comparison(scan, run, rule(".7z"));
    EXPECT_FALSE(comparison.addFileWithCrc("Foo/Foo.toc", tocCrc));
    EXPECT_FALSE(comparison.addFileWithCrc("Foo/Missing.lua", 0));
    // The checksum of the other file serves as one that does not match.
    EXPECT_TRUE(comparison.addFileWithCrc("Foo/Foo.lua", tocCrc));
    EXPECT_TRUE(comparison.addFileWithCrc("Foo/Missing.lua", 42));
    ASSERT_EQ(run.files().size(), 2);
    // Items keep the order they were added in, so index 1 is Missing.lua.
    EXPECT_EQ(run.files().at(1)->rawSavePath(), work + "/Foo/Missing.lua.7z");
    EXPECT_EQ(run.files().at(1)->crc32Value(), 42u);
    EXPECT_FALSE(run.files().at(1)->md5());
}

TEST(FileListComparisonUrl, JoinsBelowTheBaseWithOneSeparator)
{
    EXPECT_EQ(tabs::FileListComparison::fileUrl(QUrl("http://h/wowplugin/AddOns"), "Foo/a.lua.7z").toString(),
              "http://h/wowplugin/AddOns/Foo/a.lua.7z");
    // Compared fully encoded, because the default toString would show the character itself instead
    // of its escapes.
    EXPECT_EQ(tabs::FileListComparison::fileUrl(QUrl("http://h/x/"), "Foo/%E4%B8%AD.lua").toString(QUrl::FullyEncoded),
              "http://h/x/Foo/%E4%B8%AD.lua");
    // Escapes that do not resolve are kept as written, and escaped.
    EXPECT_EQ(tabs::FileListComparison::fileUrl(QUrl("http://h/x/"), "Foo/%zz?.lua").toString(QUrl::FullyEncoded),
              "http://h/x/Foo/%25zz%3F.lua");
}

TEST_F(FileListComparisonTest, PathsSpeltOtherwiseAreFoundUnderTheirStandardForm)
{
    // The scan lists "Foo/Foo.toc"; a list may write it "Foo/./Foo.toc" or
    // "Foo//Foo.toc". Found, it is not fetched again on every press;
    // changed, it is fetched, saved and installed under the standard form,
    // once however many spellings the list holds.
    const QString spellings[] = {"Foo/./Foo.toc", "Foo//Foo.toc", "./Foo/Foo.toc", "Foo/.//Foo.toc"};
    for (const QString& spelling : spellings) {
        FileUpdater run;
        tabs::FileListComparison comparison(scan, run, rule());
        EXPECT_FALSE(comparison.addFileWithMd5(spelling, md5("toc"))) << spelling.toStdString();
        // The CRC lookup must use the standard form too, or the file would count as missing and be
        // queued.
        EXPECT_FALSE(comparison.addFileWithCrc(spelling, scan.value("Foo/Foo.toc")->crcValue()));
    }
    FileUpdater run;
    tabs::FileListComparison comparison(scan, run, rule());
    for (const QString& spelling : spellings)
        comparison.addFileWithMd5(spelling, md5("changed"));
    EXPECT_TRUE(comparison.addFileWithMd5("Foo/New.lua", md5("new")));
    // Four spellings of the changed file make one item, and New.lua makes the second.
    EXPECT_EQ(comparison.foundCount(), 2);
    ASSERT_EQ(run.files().size(), 2);
    const auto& item = *run.files().first();
    EXPECT_EQ(item.relativePath(), "Foo/Foo.toc");
    EXPECT_EQ(item.rawSavePath(), work + "/Foo/Foo.toc.z");
    EXPECT_EQ(item.url().toString(), "http://127.0.0.1:9/BigFoot/Interface/3.1/Interface/AddOns/Foo/Foo.toc.z");
}

TEST(FileListComparisonUrl, SameAddressAsQUrlGivesForTheDecodedPath)
{
    // The address is built without a QUrl per file; it must be the one QUrl
    // makes of the decoded path: every printable ASCII character, text beyond
    // ASCII (also outside the BMP), escapes that resolve and ones that do not.
    const auto reference = [](const QUrl& base, const QString& relative) {
        // If an escape does not resolve, the whole path is used as written.
        const QString decoded = Flintwell::URLDecodedString(relative).value_or(relative);
        QString path = base.path(QUrl::FullyDecoded);
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += decoded.startsWith(QLatin1Char('/')) ? decoded.mid(1) : decoded;
        QUrl url = base;
        // In decoded mode "%", "?" and "#" are plain path characters, so setPath escapes them
        // instead of reading them as syntax.
        url.setPath(path, QUrl::DecodedMode);
        return url;
    };
    QStringList paths = {"Foo/a.lua.z", "/Foo/a.lua", QString::fromUtf8("大脚/文件 1.lua"),
                         QString::fromUtf8("Foo/\U0001F600.lua"), "Foo/%E4%B8%AD%20x.lua", "Foo/%zz%.lua", "%41%2F",
                         "Foo/a%2Fb.lua", ""};
    // Covers 0x20 to 0x7E, including "/" which adds a folder level, and "%" whose "%b." is no
    // valid escape.
    for (char16_t c = 0x20; c < 0x7F; ++c)
        paths.append(QStringLiteral("Foo/a") + QChar(c) + QStringLiteral("b.lua"));
    for (const QUrl& base : {QUrl("http://127.0.0.1:9/BigFoot/Interface/3.1/Interface/AddOns/"),
                            QUrl("http://h/wow plugin/AddOns"), QUrl("https://h:8443"), QUrl("http://h/%E4%B8%AD/x/")}) {
        for (const QString& path : paths) {
            const QUrl ours = tabs::FileListComparison::fileUrl(base, path);
            const QUrl theirs = reference(base, path);
            EXPECT_EQ(ours.toEncoded(), theirs.toEncoded()) << base.toString().toStdString() << " " << path.toStdString();
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST_F(FileListComparisonTest, JoinedPathIsTheStandardJoinInAReusedBuffer)
{
    FileUpdater run;
    tabs::FileListComparison comparison(scan, run, rule());
    // Covers a slash on either side of the join, a trailing one, an empty part on each side and a
    // doubled slash inside the folder.
    const std::pair<QString, QString> parts[] = {{"Foo", "a.lua"}, {"Foo/", "a.lua"}, {"Foo", "/a.lua"},
                                                 {"Foo", "a.lua/"}, {"", "a.lua"}, {"Foo", ""}, {"a//b", "c"}};
    for (const auto& [folder, path] : parts)
        EXPECT_EQ(comparison.joinedPath(folder, path), platform::path::appendingPathComponent(folder, path))
            << folder.toStdString() << " + " << path.toStdString();
    // A copy taken from one call stays as it was after the next.
    const QString kept = comparison.joinedPath("Foo", "a.lua");
    // Both results have nine characters, so the second fits the space of the first; a write that
    // reached the copy would turn it into "Bar/b.lua".
    comparison.joinedPath("Bar", "b.lua");
    EXPECT_EQ(kept, "Foo/a.lua");
}
