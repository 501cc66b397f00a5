/*
 * Turns byte buffers into checksums, hex digests, Base64 text and JSON values, and decodes the
 * last two again. The functions keep no state between calls; the one shared object is a constant
 * Base64 lookup table built on first use. JSON reading parses the bytes with QJsonDocument, then
 * converts the result recursively into QVariant lists and maps. Bad input is reported by an empty
 * optional, but a missing Base64 text throws.
 */
#include "utility/FlintwellData.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <array>
#include <stdexcept>
#include <zlib.h>

namespace Flintwell {

quint64 crc32Value(const QByteArray& self)
{
    if (self.isEmpty())
        return 0;
    // crc32_z takes a size_t length, so a large buffer is not cut to the 32-bit length of plain
    // crc32.
    const uLong crc = crc32_z(0L, reinterpret_cast<const Bytef*>(self.constData()),
                              static_cast<z_size_t>(self.size()));
    return static_cast<quint64>(crc) & 0xFFFFFFFFull;
}

QString md5HexString(const QByteArray& self)
{
    return QString::fromLatin1(QCryptographicHash::hash(self, QCryptographicHash::Md5).toHex());
}

std::optional<QString> base64Encoding(const QByteArray& self)
{
    return QString::fromLatin1(self.toBase64());
}

namespace {

constexpr signed char kInvalid = -1;

// Built once (a function-local static is initialised exactly once).
const std::array<signed char, 256>& base64DecodeTable()
{
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        // Zero is the valid value of "A", so the zero-initialised table must be filled with the
        // invalid mark before the alphabet is entered.
        t.fill(kInvalid);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    return table;
}

bool isBase64Skipped(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'=';
}

} // namespace

std::optional<QByteArray> dataWithBase64EncodedString(const std::optional<QString>& text)
{
    if (!text)
        throw std::invalid_argument("");
    const QString& s = *text;
    if (s.isEmpty())
        return QByteArray();
    const auto& table = base64DecodeTable();
    QByteArray out;
    out.reserve(s.size() / 4 * 3 + 3);
    quint32 group = 0;
    int count = 0;
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        // This test also keeps the index into the 256-entry table in range, since a QChar can be
        // as large as 0xFFFF.
        if (c > 0x7F)
            return std::nullopt; // not ASCII
        if (isBase64Skipped(c))
            continue;
        const signed char v = table[c];
        if (v == kInvalid)
            return std::nullopt;
        // Four characters of 6 bits make 24 bits, written as three bytes from the highest down.
        group = (group << 6) | static_cast<quint32>(v);
        if (++count == 4) {
            out.append(static_cast<char>((group >> 16) & 0xFF));
            out.append(static_cast<char>((group >> 8) & 0xFF));
            out.append(static_cast<char>(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    // One leftover character carries 6 bits, too few for a byte.
    if (count == 1)
        return std::nullopt;
    // Three leftover characters hold 18 bits: two bytes, and 2 low bits that are dropped. "TWE="
    // gives 19, 22, 4, so group is 79236; shifted by 10 it is 77 ("M"), and by 2, masked, 97
    // ("a"). Two characters hold 12 bits, of which 4 are dropped: "TQ==" gives 1232, shifted by 4
    // again 77.
    if (count == 3) {
        out.append(static_cast<char>((group >> 10) & 0xFF));
        out.append(static_cast<char>((group >> 2) & 0xFF));
    } else if (count == 2) {
        out.append(static_cast<char>((group >> 4) & 0xFF));
    }
    return out;
}

// Recurses through arrays and objects. JSON null becomes a valid QVariant holding nullptr, which
// keeps it distinct from the invalid QVariant returned for Undefined.
QVariant variantFromJsonValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QVariant::fromValue(nullptr);
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // Integers stay integers (QJsonValue keeps them exactly).
        const QVariant v = value.toVariant();
        return v;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        const QJsonArray a = value.toArray();
        QVariantList list;
        list.reserve(a.size());
        for (const QJsonValue& e : a)
            list.append(variantFromJsonValue(e));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
        QVariantMap map;
        for (auto it = o.begin(); it != o.end(); ++it)
            map.insert(it.key(), variantFromJsonValue(it.value()));
        return map;
    }
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}

std::optional<QVariant> toJsonDictWithOptions(const QByteArray& self, JsonReadingOptions options,
                                              platform::FWError* error)
{
    QByteArray bytes = self;
    const bool fragments = (options & JsonReadingFragmentsAllowed) != 0;
    // QJsonDocument reads only objects and arrays; a fragment is read as the
    // one element of an array around it.
    if (fragments) {
        // The trimmed copy serves to find the first significant character; text that starts with a
        // brace or bracket is parsed as it stands, even with fragments allowed.
        const QByteArray trimmed = self.trimmed();
        if (!trimmed.startsWith('{') && !trimmed.startsWith('['))
            bytes = '[' + self + ']';
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.isNull()) {
        const QString message = parseError.error != QJsonParseError::NoError
            ? parseError.errorString()
            : QStringLiteral("no JSON text");
        platform::setError(error, platform::FWError(
            QStringLiteral("The data couldn't be read because it isn't in the correct format (%1).").arg(message),
            parseError.error == QJsonParseError::NoError ? 3840 : static_cast<qint64>(parseError.error),
            {{QStringLiteral("NSJSONSerializationErrorIndex"), parseError.offset}}));
        return std::nullopt;
    }
    // Wrapping adds exactly two bytes, so a size difference tells that the brackets were added and
    // the value must be taken out of them.
    if (bytes.size() != self.size()) { // the fragment wrapper
        const QJsonArray a = doc.array();
        // Within the brackets "1,2" parses as a list of two and empty input as a list of none;
        // neither is a single fragment, so both are refused here.
        if (a.size() != 1) {
            platform::setError(error, platform::FWError(
                QStringLiteral("The data couldn't be read because it isn't in the correct format (garbage at end)."),
                3840));
            return std::nullopt;
        }
        return variantFromJsonValue(a.first());
    }
    if (doc.isObject())
        return variantFromJsonValue(doc.object());
    return variantFromJsonValue(doc.array());
}

std::optional<QVariant> toJsonDictError(const QByteArray& self, platform::FWError* error)
{
    return toJsonDictWithOptions(self, JsonReadingNone, error);
}

} // namespace Flintwell
