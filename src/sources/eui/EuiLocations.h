#pragma once

#include <QString>

#include <optional>

// Where the EUI tab and its settings window keep what they fetch, the form
// of the addresses they fetch from and of the names below AddOns that the
// documents write.
namespace eui {

// The EUI cache folder: the program's cache folder's "EUI" (archives of the
// optional add-ons and the font package).
QString cacheFolder();

// A service text as the HTTP client takes it, fully encoded: the texts may
// hold blanks or Chinese characters. Nothing, or a text that is no address
// even to a tolerant reading, gives the empty text, which the client refuses
// like any other unusable address.
QString encodedAddress(const std::optional<QString>& text);

// A folder or file below AddOns as a document names it (an optional
// add-on's dirlist, an incompatible add-on of the file list), in standard
// form: a trailing "/" or "/." names the item itself, the rest is read as
// the file lists' paths are ("Grid/", "./Grid" and "Grid//" all name
// "Grid"). Nothing for a name that is empty once so read or would lead
// elsewhere ("..", "./").
std::optional<QString> itemBelowAddOns(QStringView written);

} // namespace eui
