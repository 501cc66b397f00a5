// Benchmarks of the documents the tabs fetch, run by hand (never by CTest):
//   build/<dir>/bin/documents_bench [--gtest_filter=*BigFoot*] [--mb M]
// How long the window stands still while a large document that is still
// within the reply caps (about M MiB, default 30) is read and shown: the tab
// is shown once against a service that fails, then the documents are served
// and the tab is shown again; a 1 ms timer ticks on the main thread from that
// showing until the tab reports the outcome, and the longest gap between two
// ticks is the window's longest stall (printed with the status text shown
// right after it), up to the comparison's start and up to its end. Beside
// it, the read alone (parse and models) timed on the main thread as the tabs
// did it before, for reference.
//  - BigFoot: the zipped list of 300 add-ons whose files make M MiB of XML;
//  - EUI: a description padded with M MiB of module entries, then a file
//    list of M MiB;
//  - WowBox: a manifest padded with M MiB of numbers, a catalogue of 1,000
//    add-ons padded to M MiB, a CRC-32 list of M MiB;
//  - the self-update check at launch: a manifest padded with M MiB of numbers;
//  - Mogu: a version text of M MiB of lines, the cached list current.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <cstdio>
#include <functional>

#include "BenchSupport.h"
#include "platform/ArchiveReader.h"
#include "request/HTTPRequestOperations.h"
#include "request/HttpRequestManager.h"
#include "sources/bigfoot/BigfootTabFixture.h"
#include "sources/eui/EuiTabFixture.h"
#include "sources/mogu/MoguTabFixture.h"
#include "sources/wowbox/WowBoxTabFixture.h"
#include "support/PrivateHome.h"

[[maybe_unused]] ::testing::Environment* const g_home = testsupport::installPrivateHome();

namespace {

qint64 targetBytes()
{
    return qint64(option("--mb", 30)) << 20;
}

QString hex32(qint64 n)
{
    return QString::number(quint64(n) * 2654435761u, 16).rightJustified(32, QLatin1Char('0'));
}

// A JSON member holding numbers up to about `bytes` long.
QByteArray numbersMember(qint64 bytes)
{
    QByteArray out = "\"padding\":[";
    out.reserve(bytes + 32);
    for (qint64 i = 0; out.size() < bytes; ++i) {
        out += QByteArray::number(i);
        out += ',';
    }
    out += "0]";
    return out;
}

bool outcomeShown(const QString& tip)
{
    return tip.startsWith(QStringLiteral("检测到")) || tip.startsWith(QStringLiteral("未检测到"))
           || tip.contains(QStringLiteral("失败"));
}

// Measures from the showing (start) to the comparison's start: the scan's
// end text comes right before the comparison, on the same turn.
template <class Tab>
class ReadMeter {
public:
    explicit ReadMeter(Tab* tab) : m_meter(1, [tab] { return tab->tip(); })
    {
        QObject::connect(tab, &Tab::tipChanged, &m_context, [this](const QString& text) {
            if (text == tabs::FileListTabController::kScanEndedText && !m_stopped) {
                m_stopped = true;
                m_meter.stop();
            }
        });
    }
    void start() { m_meter.start(); }
    void print() const { m_meter.print("  showing to the comparison's start"); }

private:
    QObject m_context;
    StallMeter m_meter;
    bool m_stopped = false;
};

// The tab shown again (`show`), measured up to the comparison's start and up
// to its text.
template <class Tab>
void measureShowing(Tab* tab, const std::function<void()>& show)
{
    ReadMeter toComparison(tab);
    StallMeter meter(1, [tab] { return tab->tip(); });
    toComparison.start();
    meter.start();
    show();
    ASSERT_TRUE(testsupport::runUntil([&] { return outcomeShown(tab->tip()) && !tab->isScanning(); }, 600000));
    meter.stop();
    toComparison.print();
    meter.print("  showing to the comparison's text");
    std::printf("  %s\n", qPrintable(tab->tip()));
}

void printRead(const char* what, qint64 bytes, const QElapsedTimer& timer)
{
    std::printf("%-34s %.1f MiB read in %8.1f ms (on this thread)\n", what, bytes / 1048576.0,
                timer.nsecsElapsed() / 1e6);
}

} // namespace

// ---- BigFoot

namespace bigfoottest {

TEST_F(BigfootTabTest, BenchLargeList)
{
    const int addOns = 300;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FileList version=\"3.1.0.1\">\n";
    xml.reserve(targetBytes() + 4096);
    qint64 files = 0;
    const qint64 perAddOn = targetBytes() / addOns;
    for (int a = 0; a < addOns; ++a) {
        xml += QStringLiteral("<AddOn name=\"AddOn%1\" Title-zhCN=\"插件 %1\" Author=\"作者\">"
                              "<Notes-zhCN>第 %1 个插件</Notes-zhCN>\n").arg(a).toUtf8();
        const qint64 end = xml.size() + perAddOn;
        while (xml.size() < end) {
            xml += QStringLiteral("  <File path=\"sub\\File%1.lua\" checksum=\"%2\"/>\n").arg(files).arg(hex32(files)).toUtf8();
            ++files;
        }
        xml += "</AddOn>\n";
    }
    xml += "</FileList>\n";
    const auto zip = bigfootsample::zipOf(QStringLiteral("filelist.xml"), xml);
    ASSERT_TRUE(zip);

    selectTab();
    ASSERT_TRUE(waitForTip(BigfootViewController::kFetchFailedText));
    server.serve(QString::fromLatin1(bigfootsample::kListPath), *zip);
    std::printf("BigFoot list: %d add-ons, %lld files, %.1f MiB of XML, %.1f MiB zipped\n", addOns,
                static_cast<long long>(files), xml.size() / 1048576.0, zip->size() / 1048576.0);

    measureShowing(tab, [this] { showAgain(); });

    QElapsedTimer timer;
    timer.start();
    const auto entry = platform::ArchiveReader::readFirstZipEntry(tab->fileListPath(true),
                                                                  BigfootViewController::kMaxListBytes);
    const auto list = entry ? BigFootFileList::fromXmlData(*entry) : nullptr;
    printRead("  list unzipped, parsed, modelled", xml.size(), timer);
    EXPECT_TRUE(list);
}

} // namespace bigfoottest

// ---- EUI

namespace euitest {

TEST_F(EuiTabTest, BenchLargeDescriptionAndList)
{
    QString description = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EUI>\n"
                                         "<AddOns devUrl=\"dev/\" normalUrl=\"normal/\"/>\n<Server s1=\"%1\"/>\n"
                                         "<OtherAddOns><A name=\"Grid\" ver=\"1\" url=\"other/Grid.zip\" dirlist=\"Grid\" "
                                         "desc=\"团队框架\"/></OtherAddOns>\n<Module>\n")
                              .arg(server.url(QStringLiteral("/line1/")));
    QByteArray descriptionXml = description.toUtf8();
    descriptionXml.reserve(targetBytes() + 4096);
    for (qint64 m = 0; descriptionXml.size() < targetBytes(); ++m)
        descriptionXml += QStringLiteral("  <A name=\"Module%1\" desc=\"模块说明 %1\" filelist=\"m%1.txt\" "
                                         "url=\"modules/%1.zip\" imgurl=\"\"/>\n").arg(m).toUtf8();
    descriptionXml += "</Module>\n</EUI>\n";

    QByteArray listXml = "<?xml version=\"1.0\"?>\n<EuiList>\n  <Ver>1</Ver>\n";
    listXml.reserve(targetBytes() + 4096);
    qint64 files = 0;
    for (; listXml.size() < targetBytes(); ++files)
        listXml += QStringLiteral("  <File Url=\"Interface/AddOns/AddOn%1/sub/File%2.lua\" Md5=\"%3\"/>\n")
                       .arg(files / 1000).arg(files).arg(hex32(files)).toUtf8();
    listXml += "</EuiList>\n";

    const QString descriptionPath = QString::fromLatin1(kDescriptionPath);
    server.serve(descriptionPath, "gone", {.status = 404});
    selectTab();
    ASSERT_TRUE(waitForTip(EuiViewController::kDescriptionFailedText));
    server.serve(descriptionPath, descriptionXml, {.contentType = "text/xml"});
    server.serve(QStringLiteral("/line1/dev/euilist.xml"), listXml, {.contentType = "text/xml"});
    std::printf("EUI: description %.1f MiB, file list %.1f MiB (%lld files)\n", descriptionXml.size() / 1048576.0,
                listXml.size() / 1048576.0, static_cast<long long>(files));

    measureShowing(tab, [this] { showAgain(); });

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(EuiXml::fromXmlData(descriptionXml));
    printRead("  description parsed, modelled", descriptionXml.size(), timer);
    timer.restart();
    EXPECT_TRUE(EuiFileList::fromXmlData(listXml));
    printRead("  file list parsed, modelled", listXml.size(), timer);
}

} // namespace euitest

// ---- WowBox

namespace wowboxtest {

TEST_F(WowBoxTabTest, BenchLargeDocuments)
{
    const QByteArray manifest = "{\"pluglistjsonaddr\":\"" + server.url(wowboxsample::kCataloguePath).toUtf8()
                                + "\",\"plugjsonaddr\":\"" + server.url(wowboxsample::kCrcListPath).toUtf8()
                                + "\",\"ver\":\"2.0.1\"," + numbersMember(targetBytes()) + "}";

    const int items = 1000;
    const QByteArray filler(int(targetBytes() / items), 'x');
    QByteArray catalogue = "{\"plugins\":[";
    catalogue.reserve(targetBytes() + (1 << 20));
    for (int c = 0; c < 10; ++c) {
        catalogue += QStringLiteral("%1{\"name\":\"分类%2\",\"pluginitems\":[").arg(c ? "," : "").arg(c).toUtf8();
        for (int i = 0; i < items / 10; ++i) {
            const int n = c * (items / 10) + i;
            catalogue += QStringLiteral("%1{\"name\":\"插件%2\",\"author\":\"作者\",\"descript\":\"|cFFFF0000第 %2 个|r插件\","
                                        "\"foldername\":\"AddOn%2\",\"unused\":\"")
                             .arg(i ? "," : "").arg(n).toUtf8();
            catalogue += filler + "\"}";
        }
        catalogue += "]}";
    }
    catalogue += "]}";

    QByteArray crc = "{\"Crc32\":[";
    crc.reserve(targetBytes() + 4096);
    qint64 files = 0;
    for (int folder = 0; crc.size() < targetBytes(); ++folder) {
        crc += QStringLiteral("%1{\"folder\":\"AddOn%2\",\"files\":[").arg(folder ? "," : "").arg(folder).toUtf8();
        for (int f = 0; f < 2000; ++f, ++files)
            crc += QStringLiteral("%1{\"file\":\"sub\\\\File%2.lua\",\"CrcVal\":%3}")
                       .arg(f ? "," : "").arg(files).arg(quint32(files * 2654435761u)).toUtf8();
        crc += "]}";
    }
    crc += "]}";

    const QString manifestPath = QString::fromLatin1(wowboxsample::kManifestPath);
    server.serve(manifestPath, "gone", {.status = 404});
    selectTab();
    ASSERT_TRUE(waitForTip(WowBoxViewController::kManifestFailedText));
    server.serve(manifestPath, manifest, {.contentType = "application/json"});
    server.serve(QString::fromLatin1(wowboxsample::kCataloguePath), catalogue, {.contentType = "application/json"});
    server.serve(QString::fromLatin1(wowboxsample::kCrcListPath), crc, {.contentType = "application/json"});
    std::printf("WowBox: manifest %.1f MiB, catalogue %.1f MiB (%d add-ons), CRC-32 list %.1f MiB (%lld files)\n",
                manifest.size() / 1048576.0, catalogue.size() / 1048576.0, items, crc.size() / 1048576.0,
                static_cast<long long>(files));

    measureShowing(tab, [this] { showAgain(); });

    for (const auto& [what, body] : {std::pair{"  manifest parsed, modelled", manifest},
                                     std::pair{"  catalogue parsed, modelled", catalogue},
                                     std::pair{"  CRC-32 list parsed, modelled", crc}}) {
        QElapsedTimer timer;
        timer.start();
        const auto map = QJsonDocument::fromJson(body).toVariant().toMap();
        if (body == catalogue)
            EXPECT_TRUE(PluginList::fromReply(map));
        else if (body == crc)
            EXPECT_TRUE(PluginCrcList::fromReply(map));
        else
            EXPECT_TRUE(AddonsUpdater::fromReply(map));
        printRead(what, body.size(), timer);
    }
}

// The silent check at launch, through the request layer as the program makes it.
TEST_F(WowBoxTabTest, BenchLargeUpdateManifest)
{
    const QByteArray manifest = "{\"ver\":1,\"vername\":\"0.0.1\",\"note\":\"说明\"," + numbersMember(targetBytes()) + "}";
    server.serve(QStringLiteral("/qlm_ver_check.json"), manifest, {.contentType = "application/json; charset=utf-8"});
    BuildSettings settings = BuildConfig::current();
    settings.updateManifestUrl = server.url(QStringLiteral("/qlm_ver_check.json"));
    BuildConfig::setCurrent(settings);
    std::printf("update manifest: %.1f MiB\n", manifest.size() / 1048576.0);

    StallMeter meter(1);
    meter.start();
    delegate->checkForUpdates(nullptr);
    auto& queue = *HttpRequestManager::sharedHttpRequestManager().requestQueue();
    ASSERT_TRUE(testsupport::runUntil([&] { return queue.requestsCount() == 0; }, 600000));
    testsupport::runFor(3000);  // the check ends silently: an older build
    meter.stop();
    meter.print("  check to its end (+3 s)");

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(QJsonDocument::fromJson(manifest).toVariant().toMap().isEmpty());
    printRead("  manifest parsed", manifest.size(), timer);
}

} // namespace wowboxtest

// ---- Mogu

namespace mogutest {

// The version text, read when the tab is shown, with the cached list current.
TEST_F(MoguTabTest, BenchLargeVersionText)
{
    QByteArray text = "Plug=1\r\n";
    text.reserve(targetBytes() + 64);
    for (qint64 i = 0; text.size() < targetBytes(); ++i)
        text += "File" + QByteArray::number(i) + "=" + hex32(i).toLatin1() + "\r\n";
    serveInfo(text);
    cacheList(QStringLiteral("1"), {{QStringLiteral("Foo"), QStringLiteral("1.0"), QStringLiteral("Foo"), QStringLiteral("Foo.rar")}});
    std::printf("Mogu version text: %.1f MiB\n", text.size() / 1048576.0);

    StallMeter meter(1, [this] { return tab ? tab->tip() : QString(); });
    meter.start();
    selectTab();
    ASSERT_TRUE(testsupport::runUntil([&] { return tab->fileMd5s().has_value() && !shownNames().isEmpty(); }, 600000));
    meter.stop();
    meter.print("  showing to the list shown");

    QElapsedTimer timer;
    timer.start();
    EXPECT_GT(MoGuPluginList::infoLines(QString::fromUtf8(text)).size(), 1);
    printRead("  version text decoded and split", text.size(), timer);
}

} // namespace mogutest
