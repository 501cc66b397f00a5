#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace testsupport {
class TestHttpServer;
}

// A BigFoot update server made of test builders: the zipped XML file list and
// one zipped download per file, served by testsupport::TestHttpServer on
// 127.0.0.1. Used by the BigFoot tests and by the demo's sample service
// (tests/tools/demo).
namespace bigfootsample {

struct SampleFile {
    SampleFile(QString p, QByteArray c, std::optional<QString> sum = std::nullopt, bool serve = true)
        : path(std::move(p)), content(std::move(c)), checksum(std::move(sum)), served(serve)
    {
    }
    // The path below the add-on folder as the list writes it ("\" allowed).
    QString path;
    QByteArray content;
    // The checksum the list gives; nothing: the MD5 of the content.
    std::optional<QString> checksum;
    // Whether the server answers the download (else 404).
    bool served = true;
};

struct SampleAddOn {
    // Missing: an add-on element without a name.
    std::optional<QString> name;
    // Further attributes of the add-on element ("Title-zhCN", "Author"...).
    QMap<QString, QString> attributes;
    // Written as a child element <Notes-zhCN>.
    std::optional<QString> notes;
    QList<SampleFile> files;
};

// The server's paths below its base address.
inline constexpr const char* kBasePath = "/BigFoot/";
inline constexpr const char* kListPath = "/BigFoot/Interface/3.1/filelist.xml.z";
inline constexpr const char* kFilesPath = "/BigFoot/Interface/3.1/Interface/AddOns/";

QString md5Hex(const QByteArray& content);
// The document of the list.
QByteArray fileListXml(const QList<SampleAddOn>& addOns, const QString& version = QStringLiteral("3.1.0.1"));
// A ZIP archive with one entry; nothing when it could not be written.
std::optional<QByteArray> zipOf(const QString& entryName, const QByteArray& content);
// The download path of a file on the server (percent escapes of the path
// resolved, as a client asks for it).
QString downloadPath(const QString& addOnName, const QString& filePath);

// Serves the list and every served file of named add-ons. False when an
// archive could not be made.
bool serve(testsupport::TestHttpServer& server, const QList<SampleAddOn>& addOns);
bool serveList(testsupport::TestHttpServer& server, const QList<SampleAddOn>& addOns);

} // namespace bigfootsample
