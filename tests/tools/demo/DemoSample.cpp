/*
 * Serves the demo's sources over a test HTTP server. start() turns the content lists into the
 * format of each service, as JSON, XML, plain text and archives, and registers the finished bodies
 * under their paths; configuration() then names the addresses a client needs. Bodies are built up
 * front and captured by the handlers, so a request does no building, and the handlers share one
 * Pace object that spreads the delay and ends it on stop(). Many documents contain absolute
 * addresses, so the server's base address has to be settled before start().
 */
#include "DemoSample.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "DemoContent.h"
#include "sample/BigFootSample.h"
#include "support/ArchiveBuilder.h"
#include "support/RarWriter.h"
#include "support/TestHttpServer.h"
#include "utility/FlintwellData.h"

namespace demo {

namespace {

// Every document declares its character set: a reply without one is read
// as GB 18030.
const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kXml = "text/xml; charset=utf-8";
const QByteArray kText = "text/plain; charset=utf-8";
const QByteArray kHtml = "text/html; charset=utf-8";
const QByteArray kBinary = "application/octet-stream";

// A reply's body goes out in this many pieces, the delay spread between
// them, so a progress bar following one download moves too.
constexpr int kPieces = 4;

const QString kWowBoxBase = QStringLiteral("/wowplugin/");
const QString kEuiDescription = QStringLiteral("/wow/eui.xml");
// The service's texts are joined by plain concatenation: the line bases end
// in "/", the paths below them are relative.
const QStringList kEuiLines = {QStringLiteral("/eui-line1/"), QStringLiteral("/eui-line2/")};
// Relative, and therefore served once per line, for example at "/eui-line1/fonts/ARHei.zip".
const QString kEuiFontPackage = QStringLiteral("fonts/ARHei.zip");
// No trailing slash, unlike the bases above: the paths appended to it begin with one.
const QString kMoguBase = QStringLiteral("/mogu");
// The add-on list gives this as its download address and a bare file name per entry, which
// together make "/mogu/soft/plugins/Bagnon.rar".
const QString kMoguArchives = QStringLiteral("/mogu/soft/plugins/");
const QString kManifest = QStringLiteral("/quillmoor/qlm_ver_check.json");
const QString kFeedback = QStringLiteral("/quillmoor/feedback.html");

// The builder writes to a file, so the archive takes a detour through a temporary folder and is
// read back before that folder is removed on return. An invalid folder short-circuits the test, so
// the builder is not called with an unusable path.
std::optional<QByteArray> archiveBytes(const testsupport::ArchiveBuilder& builder, QString* error)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive"));
    if (!dir.isValid() || !builder.write(path)) {
        if (error)
            *error = QStringLiteral("cannot write a sample archive");
        return std::nullopt;
    }
    return testsupport::readBytes(path);
}

// Index -1 counts from the right: "Locale/zhCN.lua" gives "zhCN.lua", and a path without "/" comes
// back whole.
QString lastComponent(const QString& path)
{
    return path.section(QLatin1Char('/'), -1);
}

// Nested paths as the services write them, with backslashes.
QString windowsPath(QString path)
{
    // replace() changes the string in place; taking the parameter by value keeps the caller's path
    // as it was.
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Builds one XML document in memory. The constructor opens the root, the chained calls add to it,
// and bytes() closes it, so bytes() has to be the last call on an object.
class XmlDocument {
public:
    explicit XmlDocument(const QString& root) : m_writer(&m_bytes)
    {
        m_writer.setAutoFormatting(true);
        m_writer.writeStartDocument();
        m_writer.writeStartElement(root);
    }
    // A value of the root (before any element).
    XmlDocument& attribute(const QString& name, const QString& value)
    {
        m_writer.writeAttribute(name, value);
        return *this;
    }
    // An element whose values are attributes.
    XmlDocument& element(const QString& name, const QList<QPair<QString, QString>>& attributes)
    {
        m_writer.writeStartElement(name);
        for (const auto& [key, value] : attributes)
            m_writer.writeAttribute(key, value);
        m_writer.writeEndElement();
        return *this;
    }
    // Leaves the element open, so that following element() calls are nested in it until the
    // matching end().
    XmlDocument& begin(const QString& name)
    {
        m_writer.writeStartElement(name);
        return *this;
    }
    // Closes the innermost open element. One call too many would close the root and put later
    // elements outside it.
    XmlDocument& end()
    {
        m_writer.writeEndElement();
        return *this;
    }
    QByteArray bytes()
    {
        // Closes whatever is still open, the root included, so no end() is needed for the root.
        m_writer.writeEndDocument();
        return m_bytes;
    }

private:
    // Must stay declared before m_writer, which takes its address on construction: members are
    // built in declaration order and destroyed in reverse.
    QByteArray m_bytes;
    QXmlStreamWriter m_writer;
};

} // namespace

// Shared by the service and its handlers through a shared_ptr, so a reply still running keeps it
// alive. `stopping` is guarded by the mutex; `delayMs` is set in the service's constructor before
// a handler exists and just read after that, so it needs no lock.
struct SampleService::Pace {
    int delayMs = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;

    // Waits `ms` unless the service stops first: false once it stops.
    bool wait(int ms)
    {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and also a stop that came before the wait, in
        // which case the call returns at once. Zero or a negative `ms` becomes a plain look at the
        // flag.
        changed.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [this] { return stopping; });
        return !stopping;
    }
    void stop()
    {
        {
            // Setting the flag under the lock prevents a waiter from testing it and falling asleep
            // just before the notification. The lock is released first, so woken threads do not
            // run straight into it.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
    }
};

// Registers no paths yet; that is left to start().
SampleService::SampleService(const ServiceOptions& options)
    : m_options(options), m_pace(std::make_shared<Pace>()), m_server(std::make_unique<testsupport::TestHttpServer>())
{
    // Clamped once here, so the division into pieces works with a value of zero or more.
    m_pace->delayMs = std::max(options.delayMs, 0);
}

SampleService::~SampleService()
{
    stop();
}

void SampleService::stop()
{
    // The pace goes first: replies in the middle of a delay are released before the server is
    // asked to stop, instead of sitting out the rest.
    m_pace->stop();
    m_server->stop();
}

QString SampleService::baseUrl() const
{
    return m_server->baseUrl();
}

// The handler captures the pace, body and type by value. It can therefore run after this call has
// returned, and copying the QByteArray shares its data instead of duplicating it.
void SampleService::serve(const QString& path, const QByteArray& body, const QByteArray& contentType)
{
    const std::shared_ptr<Pace> pace = m_pace;
    const std::string type = contentType.toStdString();
    m_server->handle(path, [pace, body, type](const httplib::Request&, httplib::Response& res) {
        // With no bytes there are no pieces to spread the delay over, so it is spent in one go.
        if (body.isEmpty()) {
            pace->wait(pace->delayMs);
            res.set_content("", type);
            return;
        }
        const size_t total = size_t(body.size());
        // Rounds up so that there are never more than kPieces pieces. A body of 10 bytes gives (10
        // + 3) / 4 = 3, sent as 3, 3, 3 and 1 bytes.
        const size_t piece = std::max<size_t>(1, (total + kPieces - 1) / kPieces);
        // The library calls this provider repeatedly with the next offset until `total` bytes are
        // out. Capturing `body` again keeps the data alive for that time, beyond the handler's own
        // return.
        res.set_content_provider(total, type, [pace, body, total, piece](size_t offset, size_t, httplib::DataSink& sink) {
            // A delay of 200 ms means 50 ms before each of up to four pieces. Returning false on a
            // stop breaks the reply off instead of finishing it.
            if (!pace->wait(pace->delayMs / kPieces))
                return false;
            const size_t n = std::min(piece, total - offset);
            return sink.write(body.constData() + offset, n);
        });
    });
}

// Ends at the first source that fails, with its message in `error`; paths registered until then
// stay registered. The last two steps report no failure because they return nothing.
bool SampleService::start(QString* error)
{
    if (!serveWowBox(error) || !serveBigFoot(error) || !serveEui(error))
        return false;
    serveMogu();
    serveShell();
    return true;
}

QJsonObject SampleService::configuration() const
{
    const QString base = baseUrl();
    return {
        {QStringLiteral("wowboxBaseUrl"), base + kWowBoxBase},
        {QStringLiteral("bigfootBaseUrl"), base + QString::fromLatin1(bigfootsample::kBasePath)},
        {QStringLiteral("euiDescriptionUrl"), base + kEuiDescription},
        {QStringLiteral("moguBaseUrl"), base + kMoguBase},
        {QStringLiteral("updateManifestUrl"), base + kManifest},
        {QStringLiteral("feedbackUrl"), base + kFeedback},
    };
}

// ---- WowBox: the manifest, the catalogue, the CRC-32 list, one 7z archive a file.

bool SampleService::serveWowBox(QString* error)
{
    const QString base = baseUrl() + kWowBoxBase;
    const QJsonObject manifest{{QStringLiteral("ver"), QStringLiteral("8.0.1")},
                               {QStringLiteral("pluglistjsonaddr"), base + QStringLiteral("pluglist.json")},
                               {QStringLiteral("plugjsonaddr"), base + QStringLiteral("plugcrc.json")},
                               {QStringLiteral("httpaddr"), base},
                               {QStringLiteral("updatenum"), 1}};
    // One pass fills both lists: the catalogue grouped by category and the checksums as a flat
    // list. A client can join them by folder, called "foldername" in one and "folder" in the
    // other.
    QJsonArray categories;
    QJsonArray crcList;
    for (const WowBoxCategory& category : wowboxCatalogue()) {
        QJsonArray items;
        for (const DemoAddOn& addOn : category.addOns) {
            items.append(QJsonObject{{QStringLiteral("name"), addOn.title},
                                     {QStringLiteral("author"), addOn.author},
                                     {QStringLiteral("descript"), addOn.descript},
                                     {QStringLiteral("foldername"), addOn.folder}});
            QJsonArray files;
            for (const DemoFile& file : addOn.files) {
                // The checksum is that of the unpacked file, not of the archive. A double holds
                // each unsigned 32-bit value exactly, whereas an int would turn the upper half
                // negative.
                files.append(QJsonObject{{QStringLiteral("file"), windowsPath(file.path)},
                                         {QStringLiteral("CrcVal"), double(Flintwell::crc32Value(file.content))}});
                // The archive holds the bare file name; the folders appear just in the address.
                const auto archive = archiveBytes(
                    testsupport::ArchiveBuilder(testsupport::ArchiveBuilder::Format::SevenZip)
                        .file(lastComponent(file.path), file.content),
                    error);
                if (!archive)
                    return false;
                // The address keeps "/" although the list has backslashes: "Locale\zhCN.lua" of
                // Details is served at "/wowplugin/AddOns/Details/Locale/zhCN.lua.7z".
                serve(kWowBoxBase + QStringLiteral("AddOns/%1/%2.7z").arg(addOn.folder, file.path), *archive, kBinary);
            }
            crcList.append(QJsonObject{{QStringLiteral("folder"), addOn.folder}, {QStringLiteral("files"), files}});
        }
        categories.append(QJsonObject{{QStringLiteral("name"), category.name},
                                      {QStringLiteral("icon"), QString()},
                                      {QStringLiteral("pluginitems"), items}});
    }
    // Catalogue and checksum list are served after the loop because the bodies are captured as
    // they are at registration and must be complete by then.
    serve(kWowBoxBase + QStringLiteral("AddonsUpdater.json"), QJsonDocument(manifest).toJson(), kJson);
    serve(kWowBoxBase + QStringLiteral("pluglist.json"),
          QJsonDocument(QJsonObject{{QStringLiteral("plugins"), categories}}).toJson(), kJson);
    serve(kWowBoxBase + QStringLiteral("plugcrc.json"),
          QJsonDocument(QJsonObject{{QStringLiteral("Crc32"), crcList}}).toJson(), kJson);
    return true;
}

// ---- BigFoot: the zipped XML file list and one ZIP archive a file.

bool SampleService::serveBigFoot(QString* error)
{
    QList<bigfootsample::SampleAddOn> list;
    for (const BigFootAddOn& item : bigfootAddOns()) {
        bigfootsample::SampleAddOn sample;
        sample.name = item.addOn.folder;
        sample.attributes = item.extra;
        // insert() replaces an existing value, so title and author from the add-on win over equal
        // keys in `extra`.
        sample.attributes.insert(QStringLiteral("Title-zhCN"), item.addOn.title);
        sample.attributes.insert(QStringLiteral("Author"), item.addOn.author);
        sample.notes = item.addOn.descript;
        for (const DemoFile& file : item.addOn.files)
            sample.files.append(bigfootsample::SampleFile(windowsPath(file.path), file.content));
        list.append(sample);
    }
    const auto zippedList = bigfootsample::zipOf(QStringLiteral("filelist.xml"), bigfootsample::fileListXml(list));
    if (!zippedList) {
        if (error)
            *error = QStringLiteral("cannot write the BigFoot file list");
        return false;
    }
    serve(QString::fromLatin1(bigfootsample::kListPath), *zippedList, kBinary);
    // Walks the same list that produced the XML, so the files served and the files listed cannot
    // drift apart.
    for (const bigfootsample::SampleAddOn& addOn : list) {
        for (const bigfootsample::SampleFile& file : addOn.files) {
            // The paths carry backslashes by now and lastComponent() splits at "/", so a copy is
            // converted back first. Otherwise "Locale\zhCN.lua" would become the name inside the
            // archive.
            const auto zip = bigfootsample::zipOf(lastComponent(QString(file.path).replace('\\', '/')), file.content);
            if (!zip) {
                if (error)
                    *error = QStringLiteral("cannot write a BigFoot archive");
                return false;
            }
            serve(bigfootsample::downloadPath(*addOn.name, file.path), *zip, kBinary);
        }
    }
    return true;
}

// ---- EUI: the description with two lines, four editions' file lists and
// files, the optional add-ons and the font package (the same on both lines).

bool SampleService::serveEui(QString* error)
{
    const QString base = baseUrl();
    const QList<EuiEdition> editions = euiEditions();
    const QList<EuiOptionalAddOn> optional = euiOptionalAddOns();

    XmlDocument description(QStringLiteral("EUI"));
    description.element(QStringLiteral("Status"), {{"lock", "0"}, {"warning", ""}});
    // Edition addresses are relative and depend on the order of euiEditions(). A client puts a
    // line's base from "Server" below in front: "/eui-line1/" and "dev/" make "/eui-line1/dev/".
    description.element(QStringLiteral("AddOns"), {{"devUrl", editions[0].folder},
                                                   {"normalUrl", editions[1].folder},
                                                   {"ptrUrl", editions[2].folder},
                                                   {"betaUrl", editions[3].folder},
                                                   {"fontUrl", kEuiFontPackage},
                                                   {"gfUrl", editions[1].folder},
                                                   {"tfUrl", ""}});
    description.element(QStringLiteral("App"), {{"ver", "7.3.0"}, {"ver3", ""}, {"ver5", ""}, {"ver6", ""},
                                                {"md5", ""}, {"url", base + QStringLiteral("/eui/EUI.dmg")}});
    description.begin(QStringLiteral("OtherAddOns"));
    for (const EuiOptionalAddOn& item : optional)
        description.element(QStringLiteral("A"), {{"name", item.name},
                                                  {"ver", item.ver},
                                                  {"desc", item.desc},
                                                  {"toc", item.name + QStringLiteral(".toc")},
                                                  {"url", item.url},
                                                  {"dirlist", item.dirlist.join(QLatin1Char('|'))}});
    description.end();
    description.begin(QStringLiteral("Module"));
    // Module names repeat folder names from euiAddOns(), so a renamed add-on has to be renamed
    // here too.
    description.element(QStringLiteral("A"), {{"name", "EUI_Raid"}, {"desc", "团队框架"}, {"filelist", ""},
                                              {"url", ""}, {"imgurl", ""}});
    description.element(QStringLiteral("A"), {{"name", "EUI_Chat"}, {"desc", "聊天增强"}, {"filelist", ""},
                                              {"url", ""}, {"imgurl", ""}});
    description.end();
    // Two of the four attributes are filled, one for each entry of kEuiLines; both bases are
    // absolute and end in "/".
    description.element(QStringLiteral("Server"),
                        {{"s1", base + kEuiLines[0]}, {"s2", base + kEuiLines[1]}, {"s3", ""}, {"s4", ""}});
    serve(kEuiDescription, description.bytes(), kXml);

    const auto font = archiveBytes(testsupport::ArchiveBuilder().file(QStringLiteral("ARHei.ttf"), euiFontFile()), error);
    if (!font)
        return false;
    // Archives are packed once, ahead of the loop over the lines, and the same bytes are then
    // registered under both. A packing failure thus ends the function before a line is served.
    QList<QPair<QString, QByteArray>> optionalArchives;
    for (const EuiOptionalAddOn& item : optional) {
        testsupport::ArchiveBuilder zip;
        QStringList folders;
        for (const DemoFile& file : item.files) {
            const QString folder = file.path.section(QLatin1Char('/'), 0, 0) + QLatin1Char('/');
            // Adds a folder entry once, ahead of that folder's first file.
            // "MeetingStone_Data/Activities.lua" leads to the entry "MeetingStone_Data/".
            if (!folders.contains(folder)) {
                folders.append(folder);
                zip.folder(folder);
            }
            zip.file(file.path, file.content);
        }
        const auto bytes = archiveBytes(zip, error);
        if (!bytes)
            return false;
        optionalArchives.append({item.url, *bytes});
    }

    for (const QString& line : kEuiLines) {
        serve(line + kEuiFontPackage, *font, kBinary);
        for (const auto& [url, bytes] : optionalArchives)
            serve(line + url, bytes, kBinary);
        for (int e = 0; e < editions.size(); ++e) {
            const QString folder = line + editions[e].folder;
            XmlDocument list(QStringLiteral("EuiList"));
            list.attribute(QStringLiteral("Ver"), QStringLiteral("7.3.%1").arg(e));
            // Counts across all add-ons of the edition, so that the two patterns below do not
            // restart with each one. File 0 is prefixed with a checksum in capitals, 1 bare, 2
            // prefixed, 3 bare with capitals; after six files the pattern repeats.
            int n = 0;
            for (const DemoAddOn& addOn : euiAddOns(e)) {
                for (const DemoFile& file : addOn.files) {
                    const QString path = addOn.folder + QLatin1Char('/') + file.path;
                    // The service writes both forms: with the AddOns prefix
                    // and backslashes, and as a bare path; some checksums in
                    // capitals.
                    const bool prefixed = n % 2 == 0;
                    const QString url = prefixed ? windowsPath(QStringLiteral("Interface/AddOns/") + path) : path;
                    const QString md5 = n % 3 == 0 ? bigfootsample::md5Hex(file.content).toUpper() : bigfootsample::md5Hex(file.content);
                    list.element(QStringLiteral("File"), {{"Url", url}, {"Md5", md5}});
                    // Whichever form the list uses, the file is served at one address with the
                    // prefix and "/", such as "/eui-line1/dev/Interface/AddOns/EUI/Core.lua".
                    serve(folder + QStringLiteral("Interface/AddOns/") + path, file.content, kBinary);
                    ++n;
                }
            }
            for (const QString& incompatible : euiIncompatibleFolders())
                list.element(QStringLiteral("DeleteFile"), {{"name", incompatible}, {"type", "dir"}});
            serve(folder + QStringLiteral("euilist.xml"), list.bytes(), kXml);
        }
    }
    return true;
}

// ---- Mogu: the version text, the add-on list and one RAR archive an entry.

void SampleService::serveMogu()
{
    // One variable feeds both the version text and the list's "ver" attribute, which keeps the two
    // equal.
    const QString version = QStringLiteral("2024.06.01");
    serve(kMoguBase + QStringLiteral("/wowver/Info.txt"),
          QStringLiteral("Ver=3.2.1\r\nPlug=%1\r\nNotice=演示服务\r\n").arg(version).toUtf8(), kText);
    XmlDocument list(QStringLiteral("PlugList"));
    list.attribute(QStringLiteral("ver"), version).attribute(QStringLiteral("DownLoadUrl"), baseUrl() + kMoguArchives);
    for (const MoguEntry& entry : moguEntries()) {
        list.element(QStringLiteral("P"), {{"Name", entry.name},
                                           {"Ver", entry.ver},
                                           {"Folder", entry.folder},
                                           {"Url", entry.url},
                                           {"Id", entry.id}});
        testsupport::RarWriter rar;
        QStringList folders;
        for (const DemoFile& file : entry.files) {
            // Passed without a trailing slash, unlike the folder entries of the ZIP archives
            // above.
            const QString folder = file.path.section(QLatin1Char('/'), 0, 0);
            if (!folders.contains(folder)) {
                folders.append(folder);
                rar.folder(folder);
            }
            // Files outside the entry's own folder are packed as well, so the archive can hold a
            // second top-level folder.
            rar.file(file.path, file.content);
        }
        // The writer hands over its bytes from memory, so no temporary folder is involved and
        // there is no error to pass on.
        serve(kMoguArchives + entry.url, rar.bytes(), kBinary);
    }
    serve(kMoguBase + QStringLiteral("/soft/xml/pluglist.xml"), list.bytes(), kXml);
}

// ---- The self-update manifest and the feedback page.

void SampleService::serveShell()
{
    const QString base = baseUrl();
    // The program's build number is 1 unless configured otherwise: build 1
    // is never newer, so nothing nags; --newer-release opens the update window.
    const bool newer = m_options.newerRelease;
    const QJsonObject manifest{
        {QStringLiteral("ver"), newer ? 999999 : 1},
        {QStringLiteral("vername"), newer ? QStringLiteral("9.9.9") : QStringLiteral("1.0.0")},
        {QStringLiteral("note"), newer ? QStringLiteral("演示用的新版本：\n- 更快的扫描\n- 更清楚的失败提示")
                                       : QStringLiteral("当前版本")},
        {QStringLiteral("url"), base + QStringLiteral("/quillmoor/download.html")},
        {QStringLiteral("hisUrl"), base + QStringLiteral("/quillmoor/history.html")},
    };
    // The addresses inside this manifest lead to the two further pages registered below, so their
    // paths have to be changed together.
    serve(kManifest, QJsonDocument(manifest).toJson(), kJson);
    // One body serves all three page addresses. Its meta tag names the same character set as the
    // kHtml content type.
    const QByteArray page = "<!doctype html><meta charset=\"utf-8\"><title>Quillmoor</title>"
                            "<p>Quillmoor 演示服务的页面。</p>\n";
    serve(kFeedback, page, kHtml);
    serve(QStringLiteral("/quillmoor/download.html"), page, kHtml);
    serve(QStringLiteral("/quillmoor/history.html"), page, kHtml);
}

} // namespace demo
