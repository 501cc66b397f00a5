#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

#include "engine/BaseJSONModel.h"

// The EUI description document "eui.xml": the server bases of the download
// lines, each edition's folder on a line, the font package and the optional
// add-ons. Every member is named exactly as its document key; a key may be
// an attribute or a text-only child element. The one description the tab
// holds is shared with its rows and the settings window, all on the main
// thread.

class EuiXml_Status : public BaseJSONModel {
public:
    std::optional<QString> lock;
    std::optional<QString> warning;

    static const platform::ModelFields& fields();
};

class EuiXml_AddOns : public BaseJSONModel {
public:
    std::optional<QString> ptrUrl;
    std::optional<QString> normalUrl;
    std::optional<QString> fontUrl;
    std::optional<QString> betaUrl;
    std::optional<QString> devUrl;
    std::optional<QString> gfUrl;
    std::optional<QString> tfUrl;

    // The folder of an edition, appended to a line's base address: 0 devUrl,
    // 1 normalUrl, 2 ptrUrl, 3 betaUrl, any other index gfUrl. Nothing when
    // that member is missing or empty.
    std::optional<QString> addOnsUrl(quint64 edition) const;

    static const platform::ModelFields& fields();
};

class EuiXml_App : public BaseJSONModel {
public:
    std::optional<QString> ver5;
    std::optional<QString> ver6;
    std::optional<QString> ver3;
    std::optional<QString> md5;
    std::optional<QString> ver;
    std::optional<QString> url;

    static const platform::ModelFields& fields();
};

// One optional add-on.
class EuiXml_AItem : public BaseJSONModel {
public:
    std::optional<QString> desc;
    std::optional<QString> toc;
    // The add-on's main folder below AddOns.
    std::optional<QString> name;
    std::optional<QString> ver;
    // The ZIP archive, relative to the line's base address; also its path
    // below the EUI cache folder once downloaded.
    std::optional<QString> url;
    // The add-on's folders below AddOns, joined by "|".
    std::optional<QString> dirlist;
    // One name of `dirlist`: as written, and the folder it names below
    // AddOns in standard form (eui::itemBelowAddOns), missing for a name
    // that would lead elsewhere ("..", "./").
    struct DirName {
        QString written;
        std::optional<QString> folder;
    };
    // The names of `dirlist` in order, empty ones left out.
    QList<DirName> dirNames() const;
    std::optional<QString> localVer;

    // Local flags, not read from the document. `installed`: the add-on is
    // present below AddOns. `checked`: its local state is known (the row's
    // toggle is enabled only then). `busy`: its download or unpack is
    // running (the row's toggle is disabled meanwhile).
    bool installed = false;
    bool checked = false;
    bool busy = false;

    // Not installed, or installed with another version than the local one.
    bool hasUpdate() const;
    // The row's height: desc laid out 473 points wide in the 13-point system
    // font with word wrapping, plus 26 and 4.
    float heightForCell() const;
    // "name\tver\ndesc".
    QString toString() const;

    static const platform::ModelFields& fields();
};

class EuiXml_OtherAddOns : public BaseJSONModel {
public:
    std::optional<QList<std::shared_ptr<EuiXml_AItem>>> A;

    static const platform::ModelFields& fields();
};

// One module entry; nothing in the program reads them.
class EuiXml_AAItem : public BaseJSONModel {
public:
    std::optional<QString> desc;
    std::optional<QString> name;
    std::optional<QString> filelist;
    std::optional<QString> url;
    std::optional<QString> imgurl;

    float heightForCell() const;
    // "name\ndesc".
    QString toString() const;

    static const platform::ModelFields& fields();
};

class EuiXml_Module : public BaseJSONModel {
public:
    std::optional<QList<std::shared_ptr<EuiXml_AAItem>>> A;

    static const platform::ModelFields& fields();
};

// The full base address of each download line (scheme and host included).
class EuiXml_Server : public BaseJSONModel {
public:
    std::optional<QString> s2;
    std::optional<QString> s1;
    std::optional<QString> s3;
    std::optional<QString> s4;

    // s1 to s4 for the indexes 0 to 3, nothing for any other index.
    std::optional<QString> server(quint64 line) const;

    static const platform::ModelFields& fields();
};

class EuiXml : public BaseJSONModel {
public:
    std::shared_ptr<EuiXml_Status> Status;
    std::shared_ptr<EuiXml_AddOns> AddOns;
    std::shared_ptr<EuiXml_App> App;
    std::shared_ptr<EuiXml_OtherAddOns> OtherAddOns;
    std::shared_ptr<EuiXml_Module> Module;
    std::shared_ptr<EuiXml_Server> Server;

    // The optional add-ons in document order; empty without that part.
    QList<std::shared_ptr<EuiXml_AItem>> otherAddOnItems() const;
    // Whether the document names the server of at least one line. Every
    // address of the service starts at a line's server, so a document that
    // names none (an error body that happens to be XML) is of no use.
    bool namesAnyServer() const;

    static const platform::ModelFields& fields();

    // The description from the document's bytes; nothing when they are no
    // XML, the XML stops part way, or the model rules reject the document.
    static std::shared_ptr<EuiXml> fromXmlData(const QByteArray& xml);
};
