#pragma once

#include <QCryptographicHash>
#include <QPushButton>

#include "platform/ui/DoubleProgressBar.h"
#include "sources/eui/EuiDefaults.h"
#include "sources/eui/EuiOtherPluginCell.h"
#include "sources/eui/EuiViewController.h"
#include "UnwritableFolder.h"
#include "support/TabTestFixture.h"

namespace euitest {

inline QString md5Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

using testsupport::readFile;
using testsupport::writeFile;

// The EUI tab in the main window, against a sample service on 127.0.0.1:
// the description at "/wow/eui.xml" names line 1 at "/line1/" and line 2 at
// "/line2/", the development edition in "dev/" and the stable one in
// "normal/", and two optional add-ons (Grid with the folders Grid and
// Grid_Options, Meter).
class EuiTabTest : public testsupport::TabTestFixture<EuiViewController> {
public:
    struct ListedFile {
        QString url;       // as the list writes it
        QByteArray content;
        std::optional<QString> md5 = std::nullopt;  // default: the content's
    };

protected:
    static constexpr const char* kDescriptionPath = "/wow/eui.xml";

    EuiTabTest() : TabTestFixture(TabRegistry::Eui) {}

    void configure(BuildSettings& settings) const override
    {
        settings.euiDescriptionUrl = server.url(QString::fromLatin1(kDescriptionPath));
    }
    QString cacheFolder() const override { return euiCache(); }
    static QString euiCache() { return AppDelegate::cachePath() + QStringLiteral("/EUI"); }

    void SetUp() override
    {
        TabTestFixture::SetUp();
        server.serve(QString::fromLatin1(kDescriptionPath), description().toUtf8(), {.contentType = "text/xml"});
    }
    void tipShown(const QString& text) override
    {
        TabTestFixture::tipShown(text);
        bar.append(tab->progress() ? tab->progress()->doubleValue() : -1);
    }

    QString description(const QString& otherAddOns = QString()) const
    {
        const QString others = !otherAddOns.isNull() ? otherAddOns : QStringLiteral(R"(
  <OtherAddOns>
    <A name="Grid" ver="1.2" url="other/Grid.zip" dirlist="Grid|Grid_Options"><desc>团队框架</desc></A>
    <A name="Meter" ver="3" url="other/Meter.zip" dirlist="Meter" desc="伤害统计"/>
  </OtherAddOns>)");
        return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<EUI>
  <AddOns devUrl="dev/" normalUrl="normal/" ptrUrl="ptr/" betaUrl="beta/" fontUrl="font/ARHei.zip"/>%1
  <Server s1="%2" s2="%3"/>
</EUI>)")
            .arg(others, server.url(QStringLiteral("/line1/")), server.url(QStringLiteral("/line2/")));
    }

    // Serves the file list of an edition folder ("/line1/dev/") and each
    // file below its "Interface/AddOns/".
    void serveList(const QString& folder, const QList<ListedFile>& files, const QStringList& deleteNames = {})
    {
        QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<EuiList>\n  <Ver>1</Ver>\n");
        for (const ListedFile& f : files) {
            xml += QStringLiteral("  <File Url=\"%1\" Md5=\"%2\"/>\n").arg(f.url, f.md5.value_or(md5Hex(f.content)));
            QString relative = QString(f.url).replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (relative.startsWith(QStringLiteral("Interface/AddOns/")))
                relative = relative.mid(17);
            server.serve(folder + QStringLiteral("Interface/AddOns/") + relative, f.content);
        }
        for (const QString& name : deleteNames)
            xml += QStringLiteral("  <DeleteFile name=\"%1\" type=\"dir\"/>\n").arg(name);
        xml += QStringLiteral("</EuiList>\n");
        server.serve(folder + QStringLiteral("euilist.xml"), xml.toUtf8(), {.contentType = "text/xml"});
    }

    QString trash() const { return addons() + QStringLiteral("_QuillmoorTrash"); }
    bool inTrash(const QString& relative) const { return QFileInfo::exists(trash() + QLatin1Char('/') + relative); }

    // The description, list and scan have run: the rows are enabled.
    bool waitForScan(int timeoutMs = 10000)
    {
        return testsupport::runUntil(
            [&] { return tab && tab->btnUpdate()->isEnabled() && !tab->isRequesting() && !tab->isScanning(); },
            timeoutMs);
    }
    void pressToggle() { tab->btnUpdate()->click(); }

    QList<double> bar;  // the bar's value at each status text
};

} // namespace euitest
