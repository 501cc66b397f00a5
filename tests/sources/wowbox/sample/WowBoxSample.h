#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace testsupport {
class TestHttpServer;
}

// A WowBox service made of test builders, served on 127.0.0.1: the updater
// manifest at the base address, the catalogue and the CRC-32 list at the
// addresses it names, and one 7z archive per listed file below "AddOns".
namespace wowboxsample {

inline constexpr const char* kBasePath = "/wowplugin/";
inline constexpr const char* kManifestPath = "/wowplugin/AddonsUpdater.json";
inline constexpr const char* kCataloguePath = "/lists/pluglist.json";
inline constexpr const char* kCrcListPath = "/lists/plugcrc.json";

struct AddOn {
    QString name;
    std::optional<QString> author;
    QString descript;
    QString foldername;
};

struct Category {
    QString name;
    QList<AddOn> addOns;
};

struct File {
    // The path below the add-on folder as the list writes it ("\" allowed).
    QString file;
    QByteArray content;
    // The list's CrcVal; nothing: the CRC-32 of the content. 0: none.
    std::optional<quint64> crc = std::nullopt;
    // Whether the server answers the download (else 404).
    bool served = true;
    // The name of the archive's entry; nothing: the file's last component.
    std::optional<QString> entryName = std::nullopt;
};

struct Folder {
    QString folder;
    QList<File> files;
};

quint64 crcOf(const QByteArray& content);
QByteArray catalogueJson(const QList<Category>& categories);
QByteArray crcListJson(const QList<Folder>& folders);
// The manifest naming the server's catalogue and CRC-32 list.
QByteArray manifestJson(const testsupport::TestHttpServer& server);
// A 7z archive of one entry; nothing when it could not be written.
std::optional<QByteArray> sevenZipOf(const QString& entryName, const QByteArray& content);
// The path a client asks for a file's download (escapes resolved).
QString downloadPath(const QString& folder, const QString& file);

// Serves the three documents and every served file. False when an archive
// could not be made.
bool serve(testsupport::TestHttpServer& server, const QList<Category>& catalogue, const QList<Folder>& crcList);
bool serveDownload(testsupport::TestHttpServer& server, const QString& folder, const File& file, bool hold = false);

} // namespace wowboxsample
