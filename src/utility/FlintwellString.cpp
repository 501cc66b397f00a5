/*
 * Text helpers: tests for empty text and affixes, pattern checks, percent and Base64 coding,
 * masking, and conversion between text and bytes. The validators build a pattern and leave the
 * decision to matchRegExp, which wants the whole text to match. URL and Base64 decoding first
 * produce bytes and then pass them to stringFromUTF8, so malformed input gives an empty optional
 * instead of damaged text. The JSON functions check that the text fits the encoding before the
 * reader sees it.
 */
#include "utility/FlintwellString.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include "utility/FlintwellData.h"
#include "utility/FlintwellDate.h"

namespace Flintwell {

namespace {

// The null placeholder is itself a valid QVariant, so isValid() alone would not catch it.
bool isNullPlaceholder(const QVariant& value)
{
    return value.metaType().id() == QMetaType::Nullptr;
}

// Empty text counts as blank too, since the loop finds nothing against it.
bool isBlank(const QString& text)
{
    for (QChar c : text) {
        if (!isWhiteSpaceOrLineBreak(c))
            return false;
    }
    return true;
}

} // namespace

bool isWhiteSpaceOrLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    // Tab to carriage return and U+0085 are control characters by category, so the switch below
    // would miss them. A no-break space is a Separator_Space and does count.
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool isStringEmpty(const QVariant& value)
{
    if (!value.isValid() || isNullPlaceholder(value))
        return true;
    if (value.metaType().id() == QMetaType::QString)
        return value.toString().isEmpty();
    // A value of another type is not empty, whatever it holds: the number 0 gives false.
    return false;
}

bool isStringEmpty(const std::optional<QString>& text)
{
    return !text || text->isEmpty();
}

bool isStringEmptyOrBlank(const QVariant& value)
{
    if (isStringEmpty(value))
        return true;
    return value.metaType().id() == QMetaType::QString && isBlank(value.toString());
}

bool isStringEmptyOrBlank(const std::optional<QString>& text)
{
    // The order matters: isStringEmpty is true for a missing text, so the dereference runs just
    // when there is one.
    return isStringEmpty(text) || isBlank(*text);
}

bool startWith(const QString& self, const std::optional<QString>& prefix)
{
    // Explicit: a null receiver with an empty prefix must still match.
    if (!prefix || prefix->size() > self.size())
        return false;
    return QStringView(self).left(prefix->size()) == QStringView(*prefix);
}

// As in startWith, an empty suffix matches and a missing one does not; case counts.
bool endWith(const QString& self, const std::optional<QString>& suffix)
{
    if (!suffix || suffix->size() > self.size())
        return false;
    return QStringView(self).right(suffix->size()) == QStringView(*suffix);
}

bool contains(const QString& self, const std::optional<QString>& text)
{
    // QString::contains("") is true; an empty needle is no match here.
    if (!text || text->isEmpty())
        return false;
    return self.contains(*text, Qt::CaseSensitive);
}

// anchoredPattern wraps the pattern in a group tied to both ends of the text. Patterns without ^
// or $ therefore still have to cover the whole text, and with alternatives the anchors hold for
// both sides of the bar.
bool matchRegExp(const QString& self, const QString& pattern)
{
    // ICU's \d, \w and \s are Unicode-aware; so is PCRE2 with this option.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                QRegularExpression::UseUnicodePropertiesOption);
    // A pattern that does not compile counts as no match.
    return re.isValid() && re.match(self).hasMatch();
}

// 1, then 3 to 8, then nine digits: 11 characters. A twelfth fails even without a closing $,
// because matchRegExp anchors the end.
bool validateMobile(const QString& self) { return matchRegExp(self, QStringLiteral("^[1][3-8]\\d{9}")); }
bool validateLicensePlateNo(const QString& self)
{
    return matchRegExp(self, QStringLiteral("^[\u4e00-\u9fa5]{1}[A-Za-z]{1}[A-Za-z_0-9]{5}$"));
}
bool validateEmail(const QString& self)
{
    return matchRegExp(self, QStringLiteral("\\w+([-+\\.]\\w+)*@\\w+([-\\.]\\w+)*\\.\\w+([-\\.]\\w+)*"));
}
bool validateURL(const QString& self) { return matchRegExp(self, QStringLiteral("[a-zA-z]+://[^\\s]*")); }
bool validateZipCode(const QString& self) { return matchRegExp(self, QStringLiteral("[1-9]\\d{5}(?!\\d)")); }
bool validateAccountNo(const QString& self)
{
    // One letter and 4 to 15 more characters, so 5 to 16 in all.
    return matchRegExp(self, QStringLiteral("^[a-zA-Z][a-zA-Z0-9_]{4,15}$"));
}
bool validatePhoneNo(const QString& self)
{
    // Both forms are 12 characters long: 3 digits, hyphen, 8 digits, or 4 digits, hyphen, 7
    // digits.
    return matchRegExp(self, QStringLiteral("\\d{3}-\\d{8}|\\d{4}-\\d{7}"));
}
bool validateTencentQQ(const QString& self) { return matchRegExp(self, QStringLiteral("[1-9][0-9]{4,}")); }
bool validateIDCard(const QString& self)
{
    // The first pattern covers the 15-character form, the second the 18-character form, whose last
    // place may also be X or x.
    return matchRegExp(self, QStringLiteral("^[1-9]\\d{7}((0\\d)|(1[0-2]))(([0|1|2]\\d)|3[0-1])\\d{3}$"))
        || matchRegExp(self, QStringLiteral("^[1-9]\\d{5}[1-9]\\d{3}((0\\d)|(1[0-2]))(([0|1|2]\\d)|3[0-1])"
                                            "(\\d{4}|\\d{3}(\\d|X|x))$"));
}
bool validateIPAddress(const QString& self) { return matchRegExp(self, QStringLiteral("\\d+\\.\\d+\\.\\d+\\.\\d+")); }
bool validatePassword(const QString& self) { return matchRegExp(self, QStringLiteral("^[a-zA-Z]w{5,17}$")); }
bool validateVIN(const QString& self) { return matchRegExp(self, QStringLiteral("^[A-Za-z0-9]{17}")); }

namespace {

// With n of 1 or more the length must be exactly n: 3 and A-Z give ^[A-Z]{3}$. With 0 or less, one
// or more letters pass. The set is placed inside brackets, so it has to be the inside of a
// character class.
bool validateLetters(const QString& self, qint32 n, const QString& set)
{
    const QString pattern = n >= 1 ? QStringLiteral("^[%1]{%2}$").arg(set, QString::number(n))
                                   : QStringLiteral("^[%1]+$").arg(set);
    return matchRegExp(self, pattern);
}

} // namespace

bool validateLetter(const QString& self, qint32 n) { return validateLetters(self, n, QStringLiteral("A-Za-z")); }
bool validateUppercaseLetter(const QString& self, qint32 n) { return validateLetters(self, n, QStringLiteral("A-Z")); }
bool validateLowercaseLetter(const QString& self, qint32 n) { return validateLetters(self, n, QStringLiteral("a-z")); }

std::optional<QDateTime> stringDateWithFormat(const QString& self, const QString& pattern)
{
    const std::optional<QString> qtFormat = qtDateParseFormatFromUnicodePattern(pattern);
    if (!qtFormat)
        return std::nullopt;
    // Uses the default locale, so month and day names are expected in its language.
    const QDateTime parsed = QLocale().toDateTime(self, *qtFormat);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QString md5Encrypt(const QString& self)
{
    // Text counts up to the first NUL, as in a C string: "abc", NUL, "def" has the digest of
    // "abc".
    const qsizetype nul = self.indexOf(QChar(0));
    const QByteArray bytes = (nul < 0 ? self : self.left(nul)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

QString URLEncodedString(const QString& self)
{
    // Characters that pass unescaped besides ASCII letters and digits. The percent sign is among
    // them, so text that is already escaped is not escaped twice: %20 stays %20, while a space
    // becomes %20.
    static const QByteArray kept = QByteArrayLiteral("!$&'()*+,-./:;=?@_~%#[]");
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = self.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        // char may be signed; without the cast, bytes from 0x80 up could give a negative index
        // into hex.
        const auto b = static_cast<unsigned char>(ch);
        const bool alnum = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
        if (alnum || (b < 0x80 && b != 0 && kept.contains(static_cast<char>(b)))) {
            out.append(QLatin1Char(static_cast<char>(b)));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0x0F]));
        }
    }
    return out;
}

namespace {

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> URLDecodedString(const QString& self)
{
    if (!self.contains(QLatin1Char('%')))
        return self;
    // Escapes become bytes, the rest its own UTF-8; the whole is then read as
    // strict UTF-8, so a run of escapes that is no valid UTF-8 gives nothing.
    QByteArray bytes;
    bytes.reserve(self.size());
    // Unescaped characters are gathered and converted as a run. One at a time, the two halves of a
    // surrogate pair would each fail to become UTF-8.
    QString literal;
    auto flushLiteral = [&] {
        if (!literal.isEmpty()) {
            bytes.append(literal.toUtf8());
            literal.clear();
        }
    };
    for (qsizetype i = 0; i < self.size(); ++i) {
        const QChar c = self.at(i);
        if (c != QLatin1Char('%')) {
            literal.append(c);
            continue;
        }
        // Two more characters must follow the percent sign: "%41" passes, "%4" gives nothing.
        if (i + 2 >= self.size())
            return std::nullopt;
        const int hi = hexValue(self.at(i + 1).unicode());
        const int lo = hexValue(self.at(i + 2).unicode());
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // What came before the escape must be stored first, or the bytes would change order.
        flushLiteral();
        // For %E4, hi is 14 and lo is 4, which gives the byte 0xE4.
        bytes.append(static_cast<char>((hi << 4) | lo));
        i += 2;
    }
    flushLiteral();
    return stringFromUTF8(bytes);
}

std::optional<QString> URLDecodedJavaString(const QString& self)
{
    QString s = self;
    // The plus signs must go before decoding; afterwards an escaped plus could not be told from
    // one that means a space. "a+b%2Bc" gives "a b+c".
    s.replace(QLatin1Char('+'), QLatin1String("%20"));
    return URLDecodedString(s);
}

QString Base64EncodedString(const QString& self)
{
    return QString::fromLatin1(self.toUtf8().toBase64());
}

// Gives nothing in two cases: the text is no Base64, or its bytes are no UTF-8.
std::optional<QString> Base64DecodedString(const QString& self)
{
    const std::optional<QByteArray> bytes = dataWithBase64EncodedString(self);
    if (!bytes)
        return std::nullopt;
    return stringFromUTF8(*bytes);
}

namespace {

std::optional<QByteArray> encodeText(const QString& text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::ASCII:
    case TextEncoding::Latin1: {
        // toLatin1 puts a substitute in place of characters it cannot hold, so the range is
        // checked beforehand.
        const char16_t limit = encoding == TextEncoding::ASCII ? 0x7F : 0xFF;
        for (QChar c : text) {
            if (c.unicode() > limit)
                return std::nullopt;
        }
        return text.toLatin1();
    }
    case TextEncoding::GB18030: {
        // Asked for by name, as Qt's encoding enum has no entry for it. Whether the codec exists
        // depends on the Qt build, hence the isValid test.
        QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
        if (!encoder.isValid())
            return std::nullopt;
        // encode returns a lazy object, and the conversion runs when it becomes a QByteArray.
        // Keeping the result in auto would make hasError answer too early.
        QByteArray out = encoder.encode(text);
        if (encoder.hasError())
            return std::nullopt;
        return out;
    }
    case TextEncoding::UTF8:
    case TextEncoding::UTF16:
    case TextEncoding::UTF16LE:
    case TextEncoding::UTF16BE:
        break;
    }
    const QStringConverter::Encoding e = encoding == TextEncoding::UTF8 ? QStringConverter::Utf8
        : encoding == TextEncoding::UTF16LE                               ? QStringConverter::Utf16LE
        : encoding == TextEncoding::UTF16BE                               ? QStringConverter::Utf16BE
                                                                          : QStringConverter::Utf16;
    QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
    // Just the variant without a fixed byte order gets a byte order mark; UTF16LE and UTF16BE are
    // written without one.
    if (encoding == TextEncoding::UTF16)
        flags |= QStringConverter::Flag::WriteBom;
    QStringEncoder encoder(e, flags);
    QByteArray out = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QVariant> toJsonDictWithEncoding(const QString& self, TextEncoding encoding, platform::FWError* error)
{
    const std::optional<QByteArray> bytes = encodeText(self, encoding);
    // Text that does not fit the encoding returns before the JSON reader is called, and the error
    // slot is left untouched.
    if (!bytes)
        return std::nullopt;
    // The JSON reader takes UTF-8; UTF-16 input is a JSON encoding too, so it
    // is carried over. Other encodings reach the reader as they are.
    QByteArray json = *bytes;
    if (encoding == TextEncoding::UTF16 || encoding == TextEncoding::UTF16LE || encoding == TextEncoding::UTF16BE)
        json = self.toUtf8();
    return toJsonDictError(json, error);
}

std::optional<QVariant> toUTF8JsonDictError(const QString& self, platform::FWError* error)
{
    return toJsonDictWithEncoding(self, TextEncoding::UTF8, error);
}

QString stringForPrivacyDefault(const QString& self)
{
    return stringForPrivacyWith(self, QLatin1Char('*'), 3, 3);
}

QString stringForPrivacyWith(const QString& self, QChar mask, qint32 first, qint32 last)
{
    // Negative counts keep nothing on that side.
    const qsizetype f = qMax<qint32>(first, 0);
    // The counts are widened before they are added, so on 64-bit platforms two large values do not
    // overflow.
    const qsizetype l = qMax<qint32>(last, 0);
    const qsizetype length = self.size();
    // With no character left to mask, the text comes back as it is. For 3 and 3 that holds up to
    // six characters; "abcdefg" becomes "abc*efg".
    if (f + l >= length)
        return self;
    return self.left(f) + stringWithChar(mask, static_cast<qint32>(length - f - l)) + self.right(l);
}

QString stringWithChar(QChar c, qint32 length)
{
    if (length <= 0)
        return QString();
    return QString(length, c);
}

std::optional<QString> stringFromGB18030(const QByteArray& bytes)
{
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    // As with encode, decoding happens on conversion to QString, so hasError has to be asked after
    // this line. Bad bytes turn into replacement characters rather than stopping the call.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> stringFromUTF8(const QByteArray& bytes)
{
    // Stateless: a sequence cut short at the end is an error too. The initial
    // BOM is kept as text, not dropped.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace Flintwell
