/*
 * Turns loosely typed document values (numbers, texts, lists, dictionaries in QVariants) into the
 * fields of a model. fill() hands over to fillImpl(), which walks the field table, looks up each
 * field's document key and lets the field's assign function convert the value. The converters
 * report Set or Unset, and leave the output alone when Unset; a nested failure comes back as Fail
 * with a reason that grows into a path on its way up. JSONNumber carries numbers between these
 * steps as signed, unsigned or real, and saturates where a target type is too narrow.
 */
#include "platform/ModelMapper.h"

#include <QLocale>

#include <cmath>

namespace platform {

// ---- JSONNumber

JSONNumber JSONNumber::fromSigned(qint64 v)
{
    JSONNumber n;
    n.m_kind = Kind::Signed;
    n.m_signed = v;
    return n;
}

JSONNumber JSONNumber::fromUnsigned(quint64 v)
{
    // Values in the signed range are kept signed, so equal values compare equal.
    if (v <= quint64(std::numeric_limits<qint64>::max()))
        return fromSigned(qint64(v));
    JSONNumber n;
    n.m_kind = Kind::Unsigned;
    n.m_unsigned = v;
    return n;
}

JSONNumber JSONNumber::fromReal(double v)
{
    JSONNumber n;
    n.m_kind = Kind::Real;
    n.m_real = v;
    return n;
}

qint64 JSONNumber::toInt64() const
{
    switch (m_kind) {
    case Kind::Signed:
        return m_signed;
    // fromUnsigned() keeps this kind for values above the signed maximum, so saturating is the
    // right answer for each of them.
    case Kind::Unsigned:
        return std::numeric_limits<qint64>::max();
    case Kind::Real:
        break;
    }
    if (std::isnan(m_real))
        return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (m_real >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (m_real <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2. The checks above keep the
    // conversion in range, outside which it is undefined.
    return qint64(m_real);
}

quint64 JSONNumber::toUInt64() const
{
    switch (m_kind) {
    case Kind::Signed:
        // A negative value gives 0 instead of wrapping round to a huge one.
        return m_signed < 0 ? 0 : quint64(m_signed);
    case Kind::Unsigned:
        return m_unsigned;
    case Kind::Real:
        break;
    }
    if (std::isnan(m_real) || m_real <= 0.0)
        return 0;
    if (m_real >= 18446744073709551616.0)
        return std::numeric_limits<quint64>::max();
    return quint64(m_real);
}

double JSONNumber::toDouble() const
{
    switch (m_kind) {
    case Kind::Signed:
        return double(m_signed);
    case Kind::Unsigned:
        return double(m_unsigned);
    case Kind::Real:
        break;
    }
    return m_real;
}

QString JSONNumber::toString() const
{
    switch (m_kind) {
    case Kind::Signed:
        return QString::number(m_signed);
    case Kind::Unsigned:
        return QString::number(m_unsigned);
    case Kind::Real:
        break;
    }
    // The shortest text that reads back as the same double: 0.1 gives "0.1", and 1.0 gives "1"
    // without a fraction.
    return QString::number(m_real, 'g', QLocale::FloatingPointShortest);
}

bool JSONNumber::operator==(const JSONNumber& other) const
{
    // Numbers of different kinds are unequal even when their values agree: signed 1 does not equal
    // real 1.0.
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Signed:
        return m_signed == other.m_signed;
    case Kind::Unsigned:
        return m_unsigned == other.m_unsigned;
    case Kind::Real:
        break;
    }
    return m_real == other.m_real;
}

// ---- Text conversions

namespace {

bool isBlank(QChar c)
{
    return c.isSpace();
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Length of the leading decimal number (sign, digits, fraction, exponent)
// starting at `from`; 0 when there are no digits.
qsizetype leadingRealLength(QStringView t, qsizetype from)
{
    qsizetype i = from;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    while (i < t.size() && isDigit(t[i])) {
        ++i;
        ++digits;
    }
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && isDigit(t[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on either side of the point will do: "-.5" has length 3 and "5." has length 2, but
    // "." and "-" alone give 0.
    if (digits == 0)
        return 0;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        // Looks ahead with a second index, so an exponent without digits is left out: "12e+" has
        // length 2, "12e+3" has length 5.
        qsizetype j = i + 1;
        if (j < t.size() && (t[j] == QLatin1Char('+') || t[j] == QLatin1Char('-')))
            ++j;
        if (j < t.size() && isDigit(t[j])) {
            while (j < t.size() && isDigit(t[j]))
                ++j;
            i = j;
        }
    }
    return i - from;
}

float roundedToSingle(double d)
{
    // Out of float range the conversion would be undefined: go to infinity
    // as the IEEE rounding would.
    constexpr double kMax = double(std::numeric_limits<float>::max());
    if (std::isnan(d))
        return std::numeric_limits<float>::quiet_NaN();
    if (d > kMax)
        return std::numeric_limits<float>::infinity();
    if (d < -kMax)
        return -std::numeric_limits<float>::infinity();
    return float(d);
}

} // namespace

// A text that is wholly an integer stays exact if it fits 64 bits; any other text is read as a
// leading real number in single precision. So "42" gives signed 42, "12.5abc" gives 12.5, and
// "abc" or an empty text gives real 0.
JSONNumber numberFromText(QStringView text)
{
    const QStringView t = text.trimmed();
    qsizetype start = 0;
    if (!t.isEmpty() && (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')))
        start = 1;
    // False for an empty text or a lone sign, which then end as real 0 below.
    bool integral = t.size() > start;
    for (qsizetype i = start; i < t.size() && integral; ++i)
        integral = isDigit(t[i]);
    if (integral) {
        const LeadingInteger p = parseLeadingInteger(t);
        constexpr quint64 kSignedLimit = quint64(1) << 63; // |INT64_MIN|
        if (!p.overflow && !p.negative)
            return JSONNumber::fromUnsigned(p.magnitude);
        // Below 2^63 the magnitude fits qint64 and can be negated; exactly 2^63 does not fit,
        // hence the case of its own that follows. Integers beyond these ranges, such as
        // "-9223372036854775809", fall through to the real path and lose precision.
        if (!p.overflow && p.magnitude < kSignedLimit)
            return JSONNumber::fromSigned(-qint64(p.magnitude));
        if (!p.overflow && p.magnitude == kSignedLimit)
            return JSONNumber::fromSigned(std::numeric_limits<qint64>::min());
    }
    qsizetype from = 0;
    while (from < text.size() && isBlank(text[from]))
        ++from;
    const qsizetype length = leadingRealLength(text, from);
    if (length == 0)
        return JSONNumber::fromReal(0.0);
    QStringView number = text.mid(from, length);
    if (number.startsWith(QLatin1Char('+')))
        number = number.mid(1);
    bool ok = false;
    double d = QLocale::c().toDouble(number, &ok);
    if (!ok) {
        // Only an exponent beyond double's range fails here.
        d = number.startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                                 : std::numeric_limits<double>::infinity();
        // The sign of the exponent tells the two failures apart: "1e400" becomes infinity and
        // "1e-400" becomes 0, each keeping the sign of the number.
        const qsizetype e = number.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
        if (e >= 0 && number.mid(e + 1).startsWith(QLatin1Char('-')))
            d = number.startsWith(QLatin1Char('-')) ? -0.0 : 0.0;
    }
    // Rounding to single shows in the result: "0.1" gives about 0.100000001, and "1e39" gives
    // infinity. A number that arrives as a double in the document does not pass here and keeps its
    // precision.
    return JSONNumber::fromReal(double(roundedToSingle(d)));
}

// Takes only real number types and bool (as 1 or 0). Text gives nothing here, so each converter
// decides for itself how to read it.
std::optional<JSONNumber> numberFromVariant(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return JSONNumber::fromSigned(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        return JSONNumber::fromSigned(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return JSONNumber::fromUnsigned(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return JSONNumber::fromReal(value.toDouble());
    default:
        return std::nullopt;
    }
}

QString dashedKey(const QString& propertyName)
{
    QString key = propertyName;
    key.replace(QLatin1Char('_'), QLatin1Char('-'));
    return key;
}

// ---- Field tables

JSONModel::~JSONModel() = default;

QString ModelFields::documentKey(const QString& propertyName) const
{
    // Without a mapper the property name itself is the key.
    return m_keyMapper ? m_keyMapper(propertyName) : propertyName;
}

bool ModelFields::isOptional(const QString& propertyName) const
{
    // Without a rule every field is required.
    return m_optionalRule && m_optionalRule(propertyName);
}

// ---- Conversions

namespace detail {

namespace {
bool isText(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString;
}
} // namespace

FieldOutcome convertText(QString& out, const QVariant& value)
{
    if (isText(value)) {
        out = value.toString();
        return FieldOutcome::Set;
    }
    if (const auto n = numberFromVariant(value)) {
        // Numbers become text too, and so do booleans: true gives "1".
        out = n->toString();
        return FieldOutcome::Set;
    }
    return FieldOutcome::Unset;
}

FieldOutcome convertNumber(JSONNumber& out, const QVariant& value)
{
    if (const auto n = numberFromVariant(value)) {
        out = *n;
        return FieldOutcome::Set;
    }
    if (isText(value)) {
        // Any text counts as Set, even one without a number in it, which gives 0.
        out = numberFromText(value.toString());
        return FieldOutcome::Set;
    }
    return FieldOutcome::Unset;
}

FieldOutcome convertBool(bool& out, const QVariant& value)
{
    if (const auto n = numberFromVariant(value)) {
        // Goes through the integer value, so a real such as 0.5 counts as false.
        out = n->toInt64() != 0;
        return FieldOutcome::Set;
    }
    if (isText(value)) {
        const QString t = value.toString();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || t.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0) {
            out = true;
        } else {
            // Other texts are true when they start with a non-zero integer: "1", "-1" and "12abc"
            // are true, "0", "no" and an empty text are false. Too many digits for 64 bits is also
            // non-zero, whatever magnitude was kept.
            const LeadingInteger p = parseLeadingInteger(t);
            out = p.magnitude != 0 || p.overflow;
        }
        return FieldOutcome::Set;
    }
    return FieldOutcome::Unset;
}

FieldOutcome convertPlainList(QVariantList& out, const QVariant& value)
{
    if (!ModelMapper::isList(value))
        return FieldOutcome::Unset;
    out = value.toList();
    return FieldOutcome::Set;
}

FieldOutcome convertTextList(QStringList& out, const QVariant& value)
{
    if (!ModelMapper::isList(value))
        return FieldOutcome::Unset;
    // Collected aside, so that one element that is neither text nor number leaves the caller's
    // list as it was.
    QStringList texts;
    for (const QVariant& element : value.toList()) {
        QString text;
        if (convertText(text, element) != FieldOutcome::Set)
            return FieldOutcome::Unset;
        texts.append(text);
    }
    out = std::move(texts);
    return FieldOutcome::Set;
}

FieldOutcome convertDictionary(QVariantMap& out, const QVariant& value)
{
    if (!ModelMapper::isDictionary(value))
        return FieldOutcome::Unset;
    out = value.toMap();
    return FieldOutcome::Set;
}

std::optional<QVariantList> modelListElements(const QVariant& value)
{
    if (ModelMapper::isList(value))
        return value.toList();
    // An XML element that occurs once comes as a single dictionary.
    if (ModelMapper::isDictionary(value))
        return QVariantList{value};
    return std::nullopt;
}

} // namespace detail

// Brings a value written as a signed 32-bit integer to its unsigned form by adding 2^32: -1 gives
// 4294967295 and -2147483648 gives 2147483648. Values outside that negative range take the
// ordinary conversion at the end.
FieldOutcome convertCrc32(quint64& out, const QVariant& value)
{
    constexpr quint64 k2To32 = quint64(1) << 32;
    constexpr quint64 kSignedMagnitude = quint64(1) << 31; // |INT32_MIN|
    if (const auto n = numberFromVariant(value)) {
        // The range first: -INT64_MIN cannot be negated.
        const qint64 v = n->kind() == JSONNumber::Kind::Signed ? n->toInt64() : 0;
        if (v < 0 && v >= -qint64(kSignedMagnitude)) {
            out = k2To32 - quint64(-v);
            return FieldOutcome::Set;
        }
    } else if (value.metaType().id() == QMetaType::QString) {
        // The same for text: "-559038737" gives 4294967296 - 559038737 = 3735928559.
        const LeadingInteger p = parseLeadingInteger(value.toString());
        if (p.negative && !p.overflow && p.magnitude <= kSignedMagnitude) {
            out = k2To32 - p.magnitude;
            return FieldOutcome::Set;
        }
    }
    // The ordinary conversion wants a place for its reason; it is dropped here and only the
    // outcome is returned.
    QString unused;
    return detail::convertValue(out, value, &unused);
}

// ---- The mapper

bool ModelMapper::isDictionary(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

bool ModelMapper::isList(const QVariant& value)
{
    const int id = value.metaType().id();
    // A QStringList counts as well; value.toList() turns it into a list of variants for the
    // converters.
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}

bool ModelMapper::isNull(const QVariant& value)
{
    // Covers both an empty QVariant and an explicit null; fillImpl() treats either like a missing
    // key.
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

namespace {
bool isDocumentValue(const QVariant& value)
{
    return ModelMapper::isNull(value) || ModelMapper::isDictionary(value) || ModelMapper::isList(value)
        || value.metaType().id() == QMetaType::QString || numberFromVariant(value).has_value();
}
} // namespace

// Stops at the first fault and does not roll back: fields assigned before it keep their new
// values. The reason is written without a check, so `why` must not be null.
bool ModelMapper::fillImpl(JSONModel& model, const ModelFields& fields, const QVariantMap& dict,
                           QString* why)
{
    for (const ModelFields::Field& field : fields.fields()) {
        const QString key = fields.documentKey(field.name);
        const auto it = dict.constFind(key);
        if (it == dict.constEnd() || isNull(*it)) {
            // Being optional excuses only a missing or null value; one that is present still has
            // to pass the checks below.
            if (fields.isOptional(field.name))
                continue;
            *why = key + QStringLiteral(": missing");
            return false;
        }
        // A type that no document value has fails the whole fill, whereas a known type that the
        // field cannot take is left to its converter.
        if (!isDocumentValue(*it)) {
            *why = key + QStringLiteral(": value of type ") + QString::fromLatin1(it->metaType().name());
            return false;
        }
        QString inner;
        // Only Fail stops the fill. Unset passes, and the model goes on with the value the field
        // had before.
        if (field.assign(model, *it, &inner) == FieldOutcome::Fail) {
            // "File[2]: path: missing" names the way down to the fault.
            *why = inner.startsWith(QLatin1Char('[')) ? key + inner : key + QStringLiteral(": ") + inner;
            return false;
        }
    }
    return true;
}

bool ModelMapper::fill(JSONModel& model, const ModelFields& fields, const QVariantMap& dict,
                       FWError* error)
{
    QString why;
    if (fillImpl(model, fields, dict, &why))
        return true;
    // The reason, such as "File[2]: path: missing", travels in the error's user information under
    // "reason"; the message itself stays general.
    setError(error, failure(why));
    return false;
}

FWError ModelMapper::failure(const QString& why)
{
    return FWError(QStringLiteral("The document does not fit the model"), 1,
                   QVariantMap{{QStringLiteral("reason"), why}});
}

} // namespace platform
