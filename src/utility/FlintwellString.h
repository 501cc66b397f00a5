#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

#include "platform/FWError.h"

// Operations on texts. Lengths and positions count UTF-16 code units.
// The null placeholder is QVariant::fromValue(nullptr).
namespace Flintwell {

// True for a missing value (an invalid QVariant), the null placeholder and the
// empty text; false for any other text. A QVariant holding something that is
// not a text counts as not empty.
bool isStringEmpty(const QVariant& value);
bool isStringEmpty(const std::optional<QString>& text);
// isStringEmpty, or only white space (Unicode Z categories, U+0009-U+000D, U+0085).
bool isStringEmptyOrBlank(const QVariant& value);
bool isStringEmptyOrBlank(const std::optional<QString>& text);
// Avoid the QString -> QVariant / optional ambiguity for plain texts and literals.
inline bool isStringEmpty(const QString& text) { return isStringEmpty(std::optional<QString>(text)); }
inline bool isStringEmpty(const char* text) { return isStringEmpty(QString::fromUtf8(text)); }
inline bool isStringEmptyOrBlank(const QString& text) { return isStringEmptyOrBlank(std::optional<QString>(text)); }
inline bool isStringEmptyOrBlank(const char* text) { return isStringEmptyOrBlank(QString::fromUtf8(text)); }
// True when the character is white space in the sense above.
bool isWhiteSpaceOrLineBreak(QChar c);

// Exact, case-sensitive. A missing argument gives false; an empty one true
// for startWith/endWith and false for contains.
bool startWith(const QString& self, const std::optional<QString>& prefix);
bool endWith(const QString& self, const std::optional<QString>& suffix);
bool contains(const QString& self, const std::optional<QString>& text);

// Whole-text match of an ICU-style pattern (QRegularExpression).
bool matchRegExp(const QString& self, const QString& pattern);
bool validateMobile(const QString& self);
bool validateLicensePlateNo(const QString& self);
bool validateEmail(const QString& self);
bool validateURL(const QString& self);
bool validateZipCode(const QString& self);
bool validateAccountNo(const QString& self);
bool validatePhoneNo(const QString& self);
bool validateTencentQQ(const QString& self);
bool validateIDCard(const QString& self);
bool validateIPAddress(const QString& self);
bool validatePassword(const QString& self);
bool validateVIN(const QString& self);
// Exactly n letters when n >= 1, otherwise one or more.
bool validateLetter(const QString& self, qint32 n);
bool validateUppercaseLetter(const QString& self, qint32 n);
bool validateLowercaseLetter(const QString& self, qint32 n);

// Parsed with a Unicode date pattern (see FlintwellDate.h), current locale,
// local time zone; nothing when it does not parse.
std::optional<QDateTime> stringDateWithFormat(const QString& self, const QString& pattern);

// MD5 of the UTF-8 bytes up to the first U+0000, 32 uppercase hex digits.
QString md5Encrypt(const QString& self);

// Percent-escapes everything but ASCII letters, digits and
// "!$&'()*+,-./:;=?@_~%#[]" (uppercase hex of the UTF-8 bytes).
QString URLEncodedString(const QString& self);
// Replaces every %XX (either case); nothing on a malformed escape or bytes
// that are no valid UTF-8. "+" stays.
std::optional<QString> URLDecodedString(const QString& self);
// As URLDecodedString, with "+" read as a space.
std::optional<QString> URLDecodedJavaString(const QString& self);

// Standard Base64 of the UTF-8 bytes, "=" padding, no line breaks.
QString Base64EncodedString(const QString& self);
// Decoded as dataWithBase64EncodedString does and read as strict UTF-8.
std::optional<QString> Base64DecodedString(const QString& self);

// Text encodings accepted by toJsonDictWithEncoding.
enum class TextEncoding { UTF8, UTF16, UTF16LE, UTF16BE, Latin1, ASCII, GB18030 };
// The text encoded (nothing when it cannot be) and parsed by
// Flintwell::toJsonDictError (FlintwellData.h): a QVariantMap or QVariantList.
std::optional<QVariant> toJsonDictWithEncoding(const QString& self, TextEncoding encoding,
                                               platform::FWError* error = nullptr);
std::optional<QVariant> toUTF8JsonDictError(const QString& self, platform::FWError* error = nullptr);

// Masking of the middle: keeps `first` and `last` code units, the rest
// becomes copies of `mask`; unchanged when first + last >= length.
QString stringForPrivacyDefault(const QString& self);
QString stringForPrivacyWith(const QString& self, QChar mask, qint32 first, qint32 last);
// n copies of the character; "" for n <= 0.
QString stringWithChar(QChar c, qint32 length);

// Strict GB 18030 decoding: nothing when any byte sequence is invalid (never
// replacement characters), or when the codec is unavailable.
std::optional<QString> stringFromGB18030(const QByteArray& bytes);
// Strict UTF-8 decoding (nothing on an invalid sequence).
std::optional<QString> stringFromUTF8(const QByteArray& bytes);

} // namespace Flintwell
