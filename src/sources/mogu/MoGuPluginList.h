#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "engine/BaseJSONModel.h"

// The Mogu service's two documents: the version text "Info.txt", whose first
// "Plug=" line names the version of the current add-on list, and the add-on
// list "pluglist.xml" (MoGuPluginList). Members are named exactly as their
// document keys; every member is optional.

// One add-on of the list.
class MoGuPluginList_PItem : public BaseJSONModel {
public:
    std::optional<QString> Name;   // display name; the search matches it
    std::optional<QString> Ver;    // shown unchanged
    // The add-on's folder directly below AddOns, and the top-level folder of
    // its archive that an install moves there.
    std::optional<QString> Folder;
    // The archive's path after the list's DownLoadUrl; also its path below
    // the Mogu cache folder.
    std::optional<QString> Url;
    std::optional<QString> Id;
    // Local flag, false after reading (never read from the document):
    // whether Folder is present in AddOns.
    bool installed = false;

    // "Name(vVer)"; nothing calls it.
    QString toString() const;

    static const platform::ModelFields& fields();
};

class MoGuPluginList : public BaseJSONModel {
public:
    // Prefix of the archive addresses; an entry's Url follows it directly.
    std::optional<QString> DownLoadUrl;
    // The entries in document order.
    std::optional<QList<std::shared_ptr<MoGuPluginList_PItem>>> P;
    // The list's version, compared with the "Plug=" value without regard to case.
    std::optional<QString> ver;

    static const platform::ModelFields& fields();

    // The list built from XML bytes; nothing when they hold no readable list
    // or the document was not read to its end (truncated, malformed).
    static std::shared_ptr<MoGuPluginList> fromXmlData(const QByteArray& xml);
    // The same from a file; nothing when it cannot be read.
    static std::shared_ptr<MoGuPluginList> fromFile(const QString& path);

    // The lines of a version text, split at every "\r\n".
    static QStringList infoLines(const QString& text);
    // The list version of a version text's lines: the first line that begins
    // with "Plug=" (case-sensitive), after those 5 characters, untrimmed;
    // nothing when no line does.
    static std::optional<QString> listVersionOfLines(const QStringList& lines);
    // Whether this list's ver equals the version, ignoring case.
    bool hasVersion(const QString& version) const;
};

namespace mogu {

// A text of the list for the log: "(null)" when it is missing.
QString orNull(const std::optional<QString>& text);

} // namespace mogu
