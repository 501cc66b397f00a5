/*
 * Turns lists of categories, folders and files into the JSON documents and 7z archives of a WowBox
 * service and registers them on a test HTTP server. serve() ties it together: it publishes the
 * manifest, which carries the server's own URLs for the catalogue and the CRC list, then those two
 * documents, then an archive for each file marked as served. An archive is packed in a temporary
 * folder, read back into memory and registered under the path that downloadPath() builds.
 */
#include "WowBoxSample.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include "support/ArchiveBuilder.h"
#include "support/TestHttpServer.h"
#include "utility/FlintwellData.h"

namespace wowboxsample {

quint64 crcOf(const QByteArray& content)
{
    return Flintwell::crc32Value(content);
}

QByteArray catalogueJson(const QList<Category>& categories)
{
    QJsonArray plugins;
    for (const Category& category : categories) {
        QJsonArray items;
        for (const AddOn& a : category.addOns) {
            QJsonObject item{{"name", a.name}, {"descript", a.descript}, {"foldername", a.foldername}};
            // Without an author the key is left out altogether; an empty author is still written.
            if (a.author)
                item.insert("author", *a.author);
            items.append(item);
        }
        plugins.append(QJsonObject{{"name", category.name}, {"icon", "from the document"}, {"pluginitems", items}});
    }
    return QJsonDocument(QJsonObject{{"plugins", plugins}}).toJson();
}

QByteArray crcListJson(const QList<Folder>& folders)
{
    QJsonArray entries;
    for (const Folder& folder : folders) {
        QJsonArray files;
        // A CrcVal set by the caller wins over the computed one, even when it is 0 or does not
        // match the content. The cast is needed because QJsonValue has no unsigned 64-bit
        // constructor.
        for (const File& f : folder.files)
            files.append(QJsonObject{{"file", f.file}, {"CrcVal", qint64(f.crc.value_or(crcOf(f.content)))}});
        entries.append(QJsonObject{{"folder", folder.folder}, {"files", files}});
    }
    return QJsonDocument(QJsonObject{{"Crc32", entries}}).toJson();
}

QByteArray manifestJson(const testsupport::TestHttpServer& server)
{
    return QJsonDocument(QJsonObject{{"pluglistjsonaddr", server.url(kCataloguePath)},
                                     {"plugjsonaddr", server.url(kCrcListPath)},
                                     {"pluglistjsonaddr_TW", server.url("/tw/list.json")},
                                     {"ver", "2.0.1"},
                                     {"crc32", 12345},
                                     {"enforce", 0}})
        .toJson();
}

std::optional<QByteArray> sevenZipOf(const QString& entryName, const QByteArray& content)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.7z"));
    if (!dir.isValid()
        || !testsupport::ArchiveBuilder(testsupport::ArchiveBuilder::Format::SevenZip).file(entryName, content).write(path))
        return std::nullopt;
    return testsupport::readBytes(path);
}

QString downloadPath(const QString& folder, const QString& file)
{
    // Backslashes become slashes before the escapes are resolved: folder "Foo" and file
    // "Libs\a%20b.lua" give "/wowplugin/AddOns/Foo/Libs/a b.lua.7z".
    QString relative = folder + QLatin1Char('/') + file + QStringLiteral(".7z");
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QStringLiteral("/wowplugin/AddOns/") + QUrl::fromPercentEncoding(relative.toUtf8());
}

bool serveDownload(testsupport::TestHttpServer& server, const QString& folder, const File& file, bool hold)
{
    // Outside Windows QFileInfo does not split on "\", so the separators are converted first:
    // "Libs\a.lua" names the entry "a.lua". Escapes such as "%20" stay in this name, unlike in the
    // download path.
    const QString name = file.entryName.value_or(QFileInfo(QString(file.file).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName());
    const auto archive = sevenZipOf(name, file.content);
    if (!archive)
        return false;
    server.serve(downloadPath(folder, file.file), *archive, {.hold = hold});
    return true;
}

bool serve(testsupport::TestHttpServer& server, const QList<Category>& catalogue, const QList<Folder>& crcList)
{
    server.serve(kManifestPath, manifestJson(server), {.contentType = "application/json"});
    server.serve(kCataloguePath, catalogueJson(catalogue), {.contentType = "application/json; charset=utf-8"});
    server.serve(kCrcListPath, crcListJson(crcList), {.contentType = "application/json; charset=utf-8"});
    // The first archive that fails ends the loop; what was registered before it stays on the
    // server.
    for (const Folder& folder : crcList)
        for (const File& file : folder.files)
            if (file.served && !serveDownload(server, folder.folder, file))
                return false;
    return true;
}

} // namespace wowboxsample
