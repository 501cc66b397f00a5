#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "platform/FWError.h"
#include "utility/FlintwellString.h"

// Operations on dictionaries with text keys.
namespace Flintwell {

// Keys in the order of the file browser: case does not count, runs of digits
// compare by value, letters by the current locale (item1 < Item2 < item10).
QStringList allKeysSortedByKey(const QVariantMap& self);
QStringList allKeysSortedByKeyDesc(const QVariantMap& self);
// The localized standard comparison itself (<0, 0, >0).
int localizedStandardCompare(const QString& a, const QString& b);

enum JsonWritingOption : unsigned {
    JsonWritingNone = 0,
    JsonWritingPrettyPrinted = 1 << 0,
};
using JsonWritingOptions = unsigned;

// The dictionary as JSON. Values JSON can hold: maps and hashes, lists, texts,
// booleans, integers, finite numbers and the null placeholder
// QVariant::fromValue(nullptr); anything else (an invalid QVariant, a date,
// NaN...) gives nothing and an error naming the type in the slot.
std::optional<QByteArray> toJsonDataWithOptions(const QVariantMap& self, JsonWritingOptions options,
                                                platform::FWError* error = nullptr);
// Pretty-printed.
std::optional<QByteArray> toJsonDataError(const QVariantMap& self, platform::FWError* error = nullptr);
// The JSON bytes read as text in the encoding (nothing when they do not decode).
std::optional<QString> toJsonStringWithOptions(const QVariantMap& self, JsonWritingOptions options,
                                               platform::FWError* error, TextEncoding encoding);
// Pretty-printed, UTF-8.
std::optional<QString> toJsonUTF8StringError(const QVariantMap& self, platform::FWError* error = nullptr);

} // namespace Flintwell
