/*
 * Turns sample add-ons into the content of an update server and registers it with a
 * TestHttpServer. The add-ons are written as one XML list, which is zipped and served at
 * kListPath; then one ZIP per file goes to the path downloadPath gives. The list covers everything
 * it is given, while downloads are left out for nameless add-ons and files marked as not served,
 * so a listed file can have no download behind it.
 */
#include "sample/BigFootSample.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamWriter>

#include "support/ArchiveBuilder.h"
#include "support/TestHttpServer.h"

namespace bigfootsample {

QString md5Hex(const QByteArray& content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

QByteArray fileListXml(const QList<SampleAddOn>& addOns, const QString& version)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("FileList"));
    w.writeAttribute(QStringLiteral("version"), version);
    for (const SampleAddOn& addOn : addOns) {
        w.writeStartElement(QStringLiteral("AddOn"));
        if (addOn.name)
            w.writeAttribute(QStringLiteral("name"), *addOn.name);
        for (auto it = addOn.attributes.cbegin(); it != addOn.attributes.cend(); ++it)
            w.writeAttribute(it.key(), it.value());
        if (addOn.notes)
            w.writeTextElement(QStringLiteral("Notes-zhCN"), *addOn.notes);
        for (const SampleFile& file : addOn.files) {
            w.writeStartElement(QStringLiteral("File"));
            w.writeAttribute(QStringLiteral("path"), file.path);
            // A checksum set in the sample goes out as it stands, so a blank or uppercase one
            // reaches the client; the MD5 of the content is written only when none is set.
            w.writeAttribute(QStringLiteral("checksum"), file.checksum.value_or(md5Hex(file.content)));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

std::optional<QByteArray> zipOf(const QString& entryName, const QByteArray& content)
{
    // The builder writes to a path, so the archive passes through a temporary folder; its bytes
    // are read back before the folder is removed on return.
    QTemporaryDir dir;
    if (!dir.isValid())
        return std::nullopt;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    if (!testsupport::ArchiveBuilder(testsupport::ArchiveBuilder::Format::Zip).file(entryName, content).write(path))
        return std::nullopt;
    return testsupport::readBytes(path);
}

QString downloadPath(const QString& addOnName, const QString& filePath)
{
    QString relative = addOnName + QLatin1Char('/') + filePath + QStringLiteral(".z");
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Escapes are decoded last, over the joined path: Foo with libs\Lib.lua ends in
    // Foo/libs/Lib.lua.z, and a%20b.lua in "a b.lua.z".
    return QString::fromLatin1(kFilesPath) + QUrl::fromPercentEncoding(relative.toUtf8());
}

bool serveList(testsupport::TestHttpServer& server, const QList<SampleAddOn>& addOns)
{
    const auto list = zipOf(QStringLiteral("filelist.xml"), fileListXml(addOns));
    if (!list)
        return false;
    server.serve(QString::fromLatin1(kListPath), *list);
    return true;
}

bool serve(testsupport::TestHttpServer& server, const QList<SampleAddOn>& addOns)
{
    if (!serveList(server, addOns))
        return false;
    for (const SampleAddOn& addOn : addOns) {
        if (!addOn.name)
            continue;
        for (const SampleFile& file : addOn.files) {
            if (!file.served)
                continue;
            const auto zip = zipOf(QFileInfo(file.path).fileName(), file.content);
            // The list and the earlier downloads stay registered when a later archive fails.
            if (!zip)
                return false;
            server.serve(downloadPath(*addOn.name, file.path), *zip);
        }
    }
    return true;
}

} // namespace bigfootsample
