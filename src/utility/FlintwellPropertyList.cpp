/*
 * Converts QVariant trees to XML property lists and back. Writing and reading are mirrored
 * recursions, writeValue and readValue, which share the element names and the depth limit. A
 * failure at any level is passed straight up, so the caller gets a whole result or nothing.
 * Reading is one forward pass over a QXmlStreamReader: a branch that succeeds must leave the
 * reader on the end element of what it consumed, or the next sibling is not found.
 */
#include "utility/FlintwellPropertyList.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

#include "utility/FlintwellData.h"
#include "utility/FlintwellVariant.h"

namespace Flintwell {

namespace {

// Deeper nesting than this is refused rather than recursed into.
constexpr int kMaxDepth = 256;

// Writes one value and, by calling itself, what it holds. A false return leaves the writer in the
// middle of a document, so the output must then be dropped, as dataFromPropertyList does.
bool writeValue(QXmlStreamWriter& w, const QVariant& v, int depth)
{
    // The outermost value has depth 0, so depth 256 still passes and 257 is refused. readValue
    // applies the same test, so nesting that was written can be read back.
    if (depth > kMaxDepth)
        return false;
    if (isMapValue(v)) {
        // QVariantMap iterates in key order, which makes the order of the output independent of
        // the order in a hash.
        const QVariantMap m = mapOf(v);
        w.writeStartElement(QStringLiteral("dict"));
        for (auto it = m.begin(); it != m.end(); ++it) {
            w.writeTextElement(QStringLiteral("key"), it.key());
            if (!writeValue(w, it.value(), depth + 1))
                return false;
        }
        w.writeEndElement();
        return true;
    }
    if (isListValue(v)) {
        w.writeStartElement(QStringLiteral("array"));
        for (const QVariant& e : v.toList()) {
            if (!writeValue(w, e, depth + 1))
                return false;
        }
        w.writeEndElement();
        return true;
    }
    // Signed and unsigned go separate ways so that a value above 9223372036854775807 is not
    // written as a negative number.
    switch (numberKindOf(v)) {
    case NumberKind::Signed:
        w.writeTextElement(QStringLiteral("integer"), QString::number(v.toLongLong()));
        return true;
    case NumberKind::Unsigned:
        w.writeTextElement(QStringLiteral("integer"), QString::number(v.toULongLong()));
        return true;
    case NumberKind::Floating: {
        const double d = v.toDouble();
        // Seventeen significant digits bring a finite double back unchanged; 0.1 is written as
        // 0.10000000000000001. The words for NaN and the infinities are ones readValue knows.
        const QString text = std::isnan(d) ? QStringLiteral("nan")
            : std::isinf(d)               ? (d > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity"))
                                          : QString::number(d, 'g', 17);
        w.writeTextElement(QStringLiteral("real"), text);
        return true;
    }
    case NumberKind::None:
        break;
    }
    switch (v.metaType().id()) {
    case QMetaType::QString:
        w.writeTextElement(QStringLiteral("string"), v.toString());
        return true;
    case QMetaType::Bool:
        w.writeEmptyElement(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        return true;
    case QMetaType::QByteArray:
        w.writeTextElement(QStringLiteral("data"), QString::fromLatin1(v.toByteArray().toBase64()));
        return true;
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        if (!t.isValid())
            return false;
        // The Z is literal text in the pattern, so the time must be in UTC before it is formatted:
        // 12:00 at +02:00 is written as 10:00:00Z. Fractions of a second are dropped.
        w.writeTextElement(QStringLiteral("date"), t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        return true;
    }
    default:
        return false;
    }
}

std::optional<QVariant> readValue(QXmlStreamReader& r, int depth);

// Reads start elements of a container up to its end element.
template <typename OnChild>
bool readChildren(QXmlStreamReader& r, OnChild onChild)
{
    // onChild must consume its child up to the end element; otherwise the next call would step
    // into the child instead of on to its sibling.
    while (r.readNextStartElement()) {
        if (!onChild())
            return false;
    }
    // The loop stops at the container's end element and on broken XML alike, and the reader's
    // error state tells the two apart.
    return !r.hasError();
}

std::optional<QVariant> readValue(QXmlStreamReader& r, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    const QStringView name = r.name();
    if (name == u"dict") {
        QVariantMap m;
        const bool ok = readChildren(r, [&] {
            // One turn takes a key and the value after it. A value without a key, or a key with no
            // value behind it, fails the whole dictionary.
            if (r.name() != u"key")
                return false;
            const QString key = r.readElementText();
            if (r.hasError() || !r.readNextStartElement())
                return false;
            const std::optional<QVariant> value = readValue(r, depth + 1);
            if (!value)
                return false;
            // A repeated key replaces the earlier value, so the last one counts.
            m.insert(key, *value);
            return true;
        });
        if (!ok)
            return std::nullopt;
        return m;
    }
    if (name == u"array") {
        QVariantList list;
        const bool ok = readChildren(r, [&] {
            const std::optional<QVariant> value = readValue(r, depth + 1);
            if (!value)
                return false;
            list.append(*value);
            return true;
        });
        if (!ok)
            return std::nullopt;
        return list;
    }
    if (name == u"true" || name == u"false") {
        // Decided before readElementText, because that call moves the reader on and the name view
        // refers to the reader's current element.
        const bool b = name == u"true";
        r.readElementText();
        if (r.hasError())
            return std::nullopt;
        return b;
    }
    // Copied for the same reason: the name is still needed after the reader has moved to the end
    // element.
    const QString elementName = name.toString();
    const QString text = r.readElementText();
    if (r.hasError())
        return std::nullopt;
    if (elementName == u"string")
        return text;
    if (elementName == u"integer") {
        const QString t = text.trimmed();
        bool ok = false;
        // Signed is tried first, so the unsigned type appears just for 9223372036854775808 up to
        // 18446744073709551615. Larger numbers fail both attempts.
        const qlonglong signedValue = t.toLongLong(&ok);
        if (ok)
            return signedValue;
        const qulonglong unsignedValue = t.toULongLong(&ok);
        if (ok)
            return unsignedValue;
        return std::nullopt;
    }
    if (elementName == u"real") {
        const QString t = text.trimmed().toLower();
        if (t == u"nan")
            return std::nan("");
        if (t == u"+infinity" || t == u"infinity" || t == u"inf")
            return HUGE_VAL;
        if (t == u"-infinity" || t == u"-inf")
            return -HUGE_VAL;
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return d;
    }
    if (elementName == u"data") {
        const std::optional<QByteArray> bytes = dataWithBase64EncodedString(text);
        if (!bytes)
            return std::nullopt;
        return *bytes;
    }
    if (elementName == u"date") {
        // A date without Z or an offset is taken as local time, then converted to UTC below.
        QDateTime t = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        if (!t.isValid())
            return std::nullopt;
        return t.toUTC();
    }
    // An unknown element, or a key outside a dictionary, ends here and fails the whole read.
    return std::nullopt;
}

} // namespace

// Looks at the outer kind alone. A list holding a value that cannot be written still gives true
// here and fails later in dataFromPropertyList.
bool isPropertyListContainer(const QVariant& value)
{
    return isMapValue(value) || isListValue(value);
}

std::optional<QByteArray> dataFromPropertyList(const QVariant& value)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1); // one tab
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("plist"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    if (!writeValue(w, value, 0))
        return std::nullopt;
    w.writeEndElement();
    w.writeEndDocument();
    if (w.hasError())
        return std::nullopt;
    return out;
}

std::optional<QVariant> propertyListFromData(const QByteArray& data)
{
    QXmlStreamReader r(data);
    if (!r.readNextStartElement() || r.name() != u"plist")
        return std::nullopt;
    if (!r.readNextStartElement())
        return std::nullopt;
    std::optional<QVariant> value = readValue(r, 0);
    if (!value)
        return std::nullopt;
    // Nothing but the end of <plist> may follow.
    if (r.readNextStartElement() || r.hasError())
        return std::nullopt;
    // The reader has to be driven to the end of the input, or broken XML behind the closing plist
    // tag would go unnoticed.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement())
            return std::nullopt;
    }
    if (r.hasError())
        return std::nullopt;
    return value;
}

} // namespace Flintwell
