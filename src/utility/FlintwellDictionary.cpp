/*
 * Sorts dictionary keys in a natural, locale-aware order and writes dictionaries as JSON. The
 * string functions build on the data functions, which first convert the map into a QJsonValue tree
 * through a strict recursive writer and then serialise it. One unsupported value anywhere in the
 * tree makes the whole write fail, with its type named in the error. The sort functions share one
 * collator setup, so that ascending and descending order agree.
 */
#include "utility/FlintwellDictionary.h"

#include "utility/FlintwellVariant.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Flintwell {

namespace {

// The file browser's order: digits by value, case not counted.
QCollator standardCollator()
{
    QCollator collator{QLocale()};
    // Runs of digits compare as numbers, so "file2" comes before "file10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

// Three comparisons, each deciding what the one before left equal: without case, with case, then
// by code units. The last makes 0 possible for identical strings alone.
int localizedStandardCompare(const QString& a, const QString& b)
{
    QCollator collator = standardCollator();
    int r = collator.compare(a, b);
    if (r != 0)
        return r;
    // Equal but for case (or for the collation): still a definite order.
    collator.setCaseSensitivity(Qt::CaseSensitive);
    r = collator.compare(a, b);
    if (r != 0)
        return r;
    return QString::compare(a, b);
}

QStringList allKeysSortedByKey(const QVariantMap& self)
{
    QStringList keys = self.keys();
    const QCollator collator = standardCollator();
    // The collator is built once for the sort; the full comparison, which builds its own, runs
    // just on ties. Both start with the same rule, so the order stays consistent, as
    // std::stable_sort requires.
    std::stable_sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        const int r = collator.compare(a, b);
        return r != 0 ? r < 0 : localizedStandardCompare(a, b) < 0;
    });
    return keys;
}

QStringList allKeysSortedByKeyDesc(const QVariantMap& self)
{
    QStringList keys = allKeysSortedByKey(self);
    // Map keys are unique and the comparison separates different strings, so there are no ties and
    // reversing gives the exact opposite order.
    std::reverse(keys.begin(), keys.end());
    return keys;
}

namespace {

// QJsonValue::fromVariant turns what JSON cannot hold into null or text
// silently; the writer here refuses it instead.
bool toJson(const QVariant& v, QJsonValue* out, QString* failedType)
{
    switch (numberKindOf(v)) {
    case NumberKind::Signed:
        *out = QJsonValue(v.toLongLong());
        return true;
    case NumberKind::Unsigned: {
        // QJsonValue holds integers as signed 64-bit. A larger value goes through double and may
        // lose its low digits, where a plain cast would turn it negative.
        const qulonglong u = v.toULongLong();
        *out = u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()) ? QJsonValue(static_cast<double>(u))
                                                                                : QJsonValue(static_cast<qint64>(u));
        return true;
    }
    case NumberKind::Floating: {
        const double d = v.toDouble();
        // JSON has no notation for NaN or infinity.
        if (!std::isfinite(d)) {
            *failedType = QStringLiteral("non-finite number");
            return false;
        }
        *out = d;
        return true;
    }
    case NumberKind::None:
        break;
    }
    if (isListValue(v)) {
        QJsonArray a;
        for (const QVariant& e : v.toList()) {
            QJsonValue j;
            if (!toJson(e, &j, failedType))
                return false;
            a.append(j);
        }
        *out = a;
        return true;
    }
    if (isMapValue(v)) {
        QJsonObject o;
        // The local map keeps both iterators on one object for the whole loop.
        const QVariantMap m = mapOf(v);
        for (auto it = m.begin(); it != m.end(); ++it) {
            QJsonValue j;
            if (!toJson(it.value(), &j, failedType))
                return false;
            o.insert(it.key(), j);
        }
        *out = o;
        return true;
    }
    switch (v.metaType().id()) {
    case QMetaType::Nullptr:
        *out = QJsonValue(QJsonValue::Null);
        return true;
    case QMetaType::Bool:
        *out = v.toBool();
        return true;
    case QMetaType::QString:
        *out = v.toString();
        return true;
    // An invalid QVariant is refused, while one holding nullptr is written as null, matching what
    // variantFromJsonValue produces for null.
    default:
        *failedType = v.isValid() ? QString::fromLatin1(v.typeName()) : QStringLiteral("invalid value");
        return false;
    }
}

} // namespace

std::optional<QByteArray> toJsonDataWithOptions(const QVariantMap& self, JsonWritingOptions options,
                                                platform::FWError* error)
{
    QJsonValue root;
    QString failedType;
    if (!toJson(QVariant(self), &root, &failedType)) {
        platform::setError(error, platform::FWError(
            QStringLiteral("Invalid type in JSON write (%1)").arg(failedType), 3851));
        return std::nullopt;
    }
    const QJsonDocument doc(root.toObject());
    // Of the options, the pretty-print bit is the one looked at.
    return doc.toJson((options & JsonWritingPrettyPrinted) ? QJsonDocument::Indented : QJsonDocument::Compact);
}

std::optional<QByteArray> toJsonDataError(const QVariantMap& self, platform::FWError* error)
{
    return toJsonDataWithOptions(self, JsonWritingPrettyPrinted, error);
}

// The error slot is filled when the JSON cannot be written; bytes that do not decode in the chosen
// encoding give nothing and leave the slot as it was.
std::optional<QString> toJsonStringWithOptions(const QVariantMap& self, JsonWritingOptions options,
                                               platform::FWError* error, TextEncoding encoding)
{
    const std::optional<QByteArray> bytes = toJsonDataWithOptions(self, options, error);
    if (!bytes)
        return std::nullopt;
    // The writer's bytes are UTF-8; read in another encoding they may not decode.
    switch (encoding) {
    case TextEncoding::UTF8:
        return stringFromUTF8(*bytes);
    case TextEncoding::ASCII:
        // Characters outside ASCII stand unescaped in the JSON, so the bytes are checked first;
        // after that, Latin-1 reading is exact.
        for (char c : *bytes) {
            if (static_cast<unsigned char>(c) > 0x7F)
                return std::nullopt;
        }
        return QString::fromLatin1(*bytes);
    case TextEncoding::Latin1:
        // Latin-1 maps each byte to one character, so this cannot fail, but "é", two bytes in
        // UTF-8, comes out as two characters.
        return QString::fromLatin1(*bytes);
    case TextEncoding::GB18030:
        return stringFromGB18030(*bytes);
    case TextEncoding::UTF16:
    case TextEncoding::UTF16LE:
    case TextEncoding::UTF16BE: {
        // Stateless makes an incomplete unit at the end, such as an odd last byte, count as an
        // error instead of being held back for a further call.
        QStringDecoder decoder(encoding == TextEncoding::UTF16LE   ? QStringConverter::Utf16LE
                               : encoding == TextEncoding::UTF16BE ? QStringConverter::Utf16BE
                                                                   : QStringConverter::Utf16,
                               QStringConverter::Flag::Stateless);
        // decode() returns a lazy result; storing it in a QString runs the conversion, so
        // hasError() must be asked after this line, and auto would not do here.
        QString text = decoder.decode(*bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    }
    return std::nullopt;
}

std::optional<QString> toJsonUTF8StringError(const QVariantMap& self, platform::FWError* error)
{
    return toJsonStringWithOptions(self, JsonWritingPrettyPrinted, error, TextEncoding::UTF8);
}

} // namespace Flintwell
