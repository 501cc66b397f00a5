#include "sample/BigFootSample.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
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
            if (!zip)
                return false;
            server.serve(downloadPath(*addOn.name, file.path), *zip);
        }
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

namespace {

QByteArray toc(const char* title, const char* version)
{
    return QByteArray("## Interface: 30300\n## Title: ") + title + "\n## Version: " + version + "\n";
}

SampleAddOn addOn(const char* name, const char* title, const char* author, const char* notes)
{
    SampleAddOn a;
    a.name = QString::fromUtf8(name);
    a.attributes.insert(QStringLiteral("Title-zhCN"), QString::fromUtf8(title));
    a.attributes.insert(QStringLiteral("Author"), QString::fromUtf8(author));
    a.notes = QString::fromUtf8(notes);
    return a;
}

} // namespace

QList<SampleAddOn> demoAddOns()
{
    QList<SampleAddOn> list;

    SampleAddOn core = addOn("BigFoot", "大脚核心", "BigFoot Team", "大脚插件的核心模块，其他模块依赖于它。");
    core.attributes.insert(QStringLiteral("X-Revision"), QStringLiteral("2041"));
    core.files = {{"BigFoot.toc", toc("BigFoot", "3.1.2041")},
                  {"BigFoot.lua", "BigFoot = BigFoot or {}\nBigFoot.version = 2041\n"},
                  {"Locale\\zhCN.lua", "BigFoot.L = { hello = \"你好\" }\n"}};
    list.append(core);

    SampleAddOn dbm = addOn("DBM-Core", "首领模块", "Tandanu", "团队副本首领战的计时与警报。");
    dbm.attributes.insert(QStringLiteral("Dependencies"), QStringLiteral("BigFoot"));
    dbm.attributes.insert(QStringLiteral("X-Revision"), QStringLiteral("4.52"));
    dbm.files = {{"DBM-Core.toc", toc("DBM-Core", "4.52")},
                 {"DBM-Core.lua", "DBM = { Revision = 452 }\n-- timers, warnings, range check\n"},
                 {"DBM-GUI.lua", "DBM.GUI = {}\n"}};
    list.append(dbm);

    SampleAddOn recount = addOn("Recount", "伤害统计", "Cryect", "统计并显示队伍成员的伤害与治疗。");
    recount.attributes.insert(QStringLiteral("LoadOnDemand"), QStringLiteral("1"));
    recount.files = {{"Recount.toc", toc("Recount", "1.2")},
                     {"Recount.lua", "Recount = { modes = { \"damage\", \"healing\" } }\n"}};
    list.append(recount);

    SampleAddOn quest = addOn("QuestHelper", "任务助手", "Zorba", "在地图上标出任务目标。");
    quest.files = {{"QuestHelper.toc", toc("QuestHelper", "0.95")},
                   {"QuestHelper.lua", "QuestHelper = {}\n"}};
    list.append(quest);

    SampleAddOn mapster = addOn("Mapster", "地图增强", "Nevcairiel", "可缩放、半透明的世界地图。");
    mapster.files = {{"Mapster.toc", toc("Mapster", "1.3")}, {"Mapster.lua", "Mapster = {}\n"}};
    list.append(mapster);
    return list;
}

bool writeDemoGameFolder(const QString& gameFolder)
{
    if (!QDir().mkpath(gameFolder + QStringLiteral("/World of Warcraft.app/Contents")))
        return false;
    const QString addons = gameFolder + QStringLiteral("/Interface/AddOns/");
    const QList<SampleAddOn> list = demoAddOns();
    bool ok = true;
    // BigFoot: up to date.
    for (const SampleFile& f : list.at(0).files)
        ok = ok && writeFile(addons + "BigFoot/" + QString(f.path).replace('\\', '/'), f.content);
    // DBM-Core: the table of contents matches, the code is an older version,
    // the GUI file is missing.
    ok = ok && writeFile(addons + "DBM-Core/DBM-Core.toc", list.at(1).files.at(0).content);
    ok = ok && writeFile(addons + "DBM-Core/DBM-Core.lua", "DBM = { Revision = 431 }\n");
    // Mapster: installed, older.
    ok = ok && writeFile(addons + "Mapster/Mapster.toc", toc("Mapster", "1.1"));
    ok = ok && writeFile(addons + "Mapster/Mapster.lua", list.at(4).files.at(1).content);
    // Recount and QuestHelper are not installed.
    return ok;
}

} // namespace bigfootsample
