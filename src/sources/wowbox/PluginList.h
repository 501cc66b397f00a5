#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QVariant>

#include <memory>
#include <optional>

#include "engine/BaseJSONModel.h"

// The WowBox add-on catalogue: categories of add-ons, each add-on with its
// name, author, description (with colour codes) and folder name.

// A text with character formats over ranges of it (foreground colours, and
// the font where a colour code set one). Ranges are in UTF-16 code units,
// in order and without overlap.
struct AttributedText {
    QString string;
    QList<QTextLayout::FormatRange> formats;

    // The format in force at `position` (an empty one outside every range).
    QTextCharFormat formatAt(qsizetype position) const;
};

class PluginList_PluginitemsItem : public BaseJSONModel {
public:
    std::optional<QString> author;
    std::optional<QString> name;
    // The description with WoW colour codes ("|cAARRGGBB", "|r", "|n").
    std::optional<QString> descript;
    // The folder below AddOns: the key on the ignore list, and the `folder`
    // the CRC-32 list gives for the same add-on.
    std::optional<QString> foldername;

    // The description with its colour codes read: "|C", "|R", "|N" as their
    // lowercase forms, "|r" a carriage return, "|n" a line feed; the whole
    // text white, and from each "|cAARRGGBB" (removed) to the end the colour
    // it names in the 13-point system font, until the next code. Made anew
    // on every call.
    AttributedText attributedDescript() const;
    // The same as a row shows it: every line end (a carriage return, a line
    // feed, or both in that order) one line feed, cut to the row's caps
    // (tabs::capShownDescript).
    AttributedText displayDescript() const;
    // The row's height: what the row shows of the description laid out at
    // width 473 in the 13-point system font with word wrapping, plus 26 and
    // 4. Measured at every call (main thread); the table keeps its rows'.
    float heightForCell() const;
    // "名称:…\t目录:…\n作者:…\n描述:…" for the log.
    QString toString() const;

    static const platform::ModelFields& fields();
};

class PluginList_PluginsItem : public BaseJSONModel {
public:
    std::optional<QList<std::shared_ptr<PluginList_PluginitemsItem>>> pluginitems;
    std::optional<QString> name;
    // The bundle image beside the category; set by the catalogue's building
    // step ("c_0" to "c_9").
    std::optional<QString> icon;

    // Add-ons in the category (0 without a list).
    qsizetype itemCount() const { return pluginitems ? pluginitems->size() : 0; }

    static const platform::ModelFields& fields();
};

class PluginList : public BaseJSONModel {
public:
    static const QString kAllPluginsName;  // "全部插件"
    static const QString kAllPluginsIcon;  // "c_0"

    // The all-add-ons category first, then the document's categories in
    // document order.
    std::optional<QList<std::shared_ptr<PluginList_PluginsItem>>> plugins;
    // Not a document key: the folder name of every add-on of every document
    // category in order, duplicates kept (add-ons without one left out).
    QStringList allPluginDirs;

    static const platform::ModelFields& fields();

    // The catalogue after the building step: the all-add-ons category
    // "全部插件" (icon "c_0") holding every add-on of the document's
    // categories in order (the same objects), each document category k
    // (from 1) with the icon "c_<k mod 10>", and allPluginDirs. Nothing when
    // the value is no dictionary or the model rules reject it.
    static std::shared_ptr<PluginList> initWithDictionary(const QVariant& value);
    static std::shared_ptr<PluginList> fromReply(const std::optional<QVariantMap>& reply);
};
