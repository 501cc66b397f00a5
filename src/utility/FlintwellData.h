#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QVariant>

#include <optional>

#include "platform/FWError.h"

// Pure operations on byte buffers.
namespace Flintwell {

// Standard CRC-32 (zlib, IEEE 802.3) in the low 32 bits; 0 for empty data.
quint64 crc32Value(const QByteArray& self);
// Lowercase hex MD5 of the bytes (32 digits).
QString md5HexString(const QByteArray& self);

// Standard Base64 with "=" padding and no line breaks; "" for empty data.
// Never nothing in practice (the form keeps the out-of-memory case).
std::optional<QString> base64Encoding(const QByteArray& self);
// Skips white space and "=" wherever they stand; nothing for a character
// outside the alphabet, a non-ASCII text or a single character left over.
// Throws std::invalid_argument for a missing text (a programming error).
std::optional<QByteArray> dataWithBase64EncodedString(const std::optional<QString>& text);

// Reading options of toJsonDictWithOptions.
enum JsonReadingOption : unsigned {
    JsonReadingNone = 0,
    JsonReadingMutableContainers = 1 << 0, // no effect: containers are values here
    JsonReadingMutableLeaves = 1 << 1,     // no effect
    JsonReadingFragmentsAllowed = 1 << 2,  // a top-level text, number, bool or null
};
using JsonReadingOptions = unsigned;

// The parsed top level (QVariantMap, QVariantList, or with fragments allowed a
// text/number/bool/null placeholder); JSON null inside is
// QVariant::fromValue(nullptr). Nothing on malformed input, with the parser's
// error (domain: its message, code: the QJsonParseError code, user
// information "NSJSONSerializationErrorIndex": the offset) in the slot.
std::optional<QVariant> toJsonDictWithOptions(const QByteArray& self, JsonReadingOptions options,
                                              platform::FWError* error = nullptr);
// No options: the top level must be an object or an array.
std::optional<QVariant> toJsonDictError(const QByteArray& self, platform::FWError* error = nullptr);

// A JSON value as a QVariant with null as QVariant::fromValue(nullptr) at any depth.
QVariant variantFromJsonValue(const QJsonValue& value);

} // namespace Flintwell
