#pragma once

#include <QString>

#include <optional>

// Where the EUI tab and its settings window keep what they fetch, and the
// form of the addresses they fetch from.
namespace eui {

// The EUI cache folder: the program's cache folder's "EUI" (archives of the
// optional add-ons and the font package).
QString cacheFolder();

// A service text as the HTTP client takes it, fully encoded: the texts may
// hold blanks or Chinese characters. Nothing, or a text that is no address
// even to a tolerant reading, gives the empty text, which the client refuses
// like any other unusable address.
QString encodedAddress(const std::optional<QString>& text);

} // namespace eui
