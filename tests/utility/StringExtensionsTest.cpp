/*
 * Checks the text helpers: emptiness tests, prefix and suffix matching, percent and Base64 coding,
 * JSON reading, format validators, masking, date parsing and strict byte decoding. The helpers are
 * free functions, so the tests share no state beyond one null constant. Conversions that can fail
 * return an empty optional, and many cases pin down the border between an empty result and no
 * result.
 */
#include <gtest/gtest.h>

#include "utility/FlintwellString.h"

using namespace Flintwell;

namespace {
// A valid QVariant that holds a null pointer, as opposed to QVariant(), which holds nothing. The
// helpers have to treat both as empty.
const QVariant kNull = QVariant::fromValue(nullptr);
}

TEST(StringExtensions, EmptyAndBlank)
{
    EXPECT_TRUE(isStringEmpty(QVariant()));
    EXPECT_TRUE(isStringEmpty(kNull));
    EXPECT_TRUE(isStringEmpty(QVariant(QString())));
    EXPECT_TRUE(isStringEmpty(std::optional<QString>()));
    EXPECT_TRUE(isStringEmpty(QString("")));
    EXPECT_FALSE(isStringEmpty(QString(" ")));
    EXPECT_FALSE(isStringEmpty(QVariant(QString(" "))));
    // A value that is not a text counts as not empty.
    EXPECT_FALSE(isStringEmpty(QVariant(5)));

    // Blank covers more than ASCII: the ideographic space, the no-break space, the line and
    // paragraph separators and the next-line control are included, and so is the empty text.
    for (const char16_t* blank : {u" ", u"\t\r\n", u"\u3000", u"\u00A0\u2028\u2029\u0085\u000B\u000C", u""})
        EXPECT_TRUE(isStringEmptyOrBlank(QString::fromUtf16(blank))) << QString::fromUtf16(blank).toStdString();
    EXPECT_TRUE(isStringEmptyOrBlank(kNull));
    EXPECT_TRUE(isStringEmptyOrBlank(QVariant(QString::fromUtf16(u" \u3000 "))));
    EXPECT_TRUE(isStringEmptyOrBlank(std::optional<QString>()));
    EXPECT_FALSE(isStringEmptyOrBlank(QString(" a ")));
    EXPECT_FALSE(isStringEmptyOrBlank(QString::fromUtf16(u"\u3000中\u3000")));
    // Zero-width space and BOM are no white space (category Cf).
    EXPECT_FALSE(isStringEmptyOrBlank(QString::fromUtf16(u"\u200B\uFEFF")));
}

TEST(StringExtensions, PrefixSuffixAndContains)
{
    const QString text = QStringLiteral("Plug=abc");
    EXPECT_TRUE(startWith(text, QStringLiteral("Plug=")));
    EXPECT_FALSE(startWith(text, QStringLiteral("plug=")));
    // An empty prefix matches any text, but an absent one matches nothing, so nullopt must not be
    // turned into an empty string on the way.
    EXPECT_TRUE(startWith(text, QString("")));
    EXPECT_TRUE(startWith(QString(), QString(""))); // also for a null receiver
    EXPECT_FALSE(startWith(text, std::nullopt));
    EXPECT_FALSE(startWith(text, QStringLiteral("Plug=abcd")));
    EXPECT_TRUE(endWith(text, QStringLiteral("abc")));
    EXPECT_TRUE(endWith(text, QString("")));
    EXPECT_FALSE(endWith(text, std::nullopt));
    // The suffix is longer than the text, which has to give false rather than an index before the
    // start.
    EXPECT_FALSE(endWith(QStringLiteral("bc"), QStringLiteral("abc")));

    // Code units, not characters: half of a surrogate pair is a prefix.
    const QString emoji = QString::fromUtf16(u"\U0001F600x");
    EXPECT_EQ(emoji.size(), 3);
    EXPECT_TRUE(startWith(emoji, QString(emoji.at(0))));

    EXPECT_TRUE(contains(text, QStringLiteral("g=a")));
    EXPECT_FALSE(contains(text, QStringLiteral("G=A")));
    // Unlike startWith and endWith, contains answers false for an empty needle.
    EXPECT_FALSE(contains(text, QString("")));
    EXPECT_FALSE(contains(text, std::nullopt));
}

TEST(StringExtensions, PercentEscaping)
{
    // The input may already be partly escaped: the existing %20 stays as it is, while the raw
    // space becomes %20 and each Chinese character becomes three escaped UTF-8 bytes.
    EXPECT_EQ(URLEncodedString(QStringLiteral("/Interface/中 文/a%20b?x=1&y=2#top")),
              QStringLiteral("/Interface/%E4%B8%AD%20%E6%96%87/a%20b?x=1&y=2#top"));
    const QString kept = QStringLiteral("!$&'()*+,-./:;=?@_~%#[]AZaz09");
    EXPECT_EQ(URLEncodedString(kept), kept);
    EXPECT_EQ(URLEncodedString(QStringLiteral("\"<>\\^`{|}\x7F\t")), QStringLiteral("%22%3C%3E%5C%5E%60%7B%7C%7D%7F%09"));
    // The surrogate pair is encoded as one code point of four bytes, not as two halves.
    EXPECT_EQ(URLEncodedString(QString::fromUtf16(u"\U0001F600")), QStringLiteral("%F0%9F%98%80"));

    // Decoding is all or nothing: one bad escape or one invalid UTF-8 sequence gives nullopt for
    // the whole text. Hex digits may be in either case, and a plus sign is left alone here.
    const struct {
        const char16_t* in;
        std::optional<QString> out;
    } cases[] = {
        {u"a%2Fb+c", QStringLiteral("a/b+c")},
        {u"%E4%B8%AD", QStringLiteral("中")},
        {u"%e4%b8%ad%20x", QStringLiteral("中 x")},
        {u"plain 中", QStringLiteral("plain 中")},
        {u"%EF%BB%BFx", QString(QChar(0xFEFF)) + QLatin1Char('x')}, // a BOM is kept
        {u"%zz", std::nullopt},
        {u"%FF", std::nullopt},
        {u"%E4%B8", std::nullopt},     // cut short
        {u"%C0%AF", std::nullopt},     // overlong
        {u"%ED%A0%80", std::nullopt},  // a surrogate
        {u"abc%4", std::nullopt},
        {u"abc%", std::nullopt},
        {u"%%41", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLDecodedString(QString::fromUtf16(c.in)), c.out) << QString::fromUtf16(c.in).toStdString();
    // The plus sign has to become a space before the escapes are decoded. In the other order %2B
    // would first turn into "+" and then into a space as well.
    EXPECT_EQ(URLDecodedJavaString(QStringLiteral("a+b%2B")), QStringLiteral("a b+"));

    // The round trip works because the path holds no percent sign. The "#" is not escaped, but it
    // comes back unchanged.
    const QString path = QStringLiteral("Interface/AddOns/大脚 插件/#1 {x}.lua");
    EXPECT_EQ(URLDecodedString(URLEncodedString(path)), path);
    // A "%" is kept as it is, so a raw one does not survive the way back.
    EXPECT_EQ(URLDecodedString(URLEncodedString(QStringLiteral("100%.lua"))), std::nullopt);
}

TEST(StringExtensions, JsonFromText)
{
    platform::FWError error;
    const auto list = toUTF8JsonDictError(QStringLiteral("[1,2]"), &error);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->toList().size(), 2);
    // Success leaves the error untouched, so an empty domain can be read as no error.
    EXPECT_TRUE(error.domain.isEmpty());

    const auto map = toUTF8JsonDictError(QStringLiteral(R"({"名":"值","n":null})"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->toMap().value(QStringLiteral("名")).toString(), QStringLiteral("值"));
    // A JSON null keeps its key and is stored as a null pointer value, so it can be told apart
    // from a missing key.
    EXPECT_EQ(map->toMap().value("n").metaType().id(), QMetaType::Nullptr);

    // A bare number or string is refused too: the top level must be an array or an object.
    for (const char* bad : {"1", "", "{", "\"x\""}) {
        platform::FWError e;
        EXPECT_FALSE(toUTF8JsonDictError(QString::fromUtf8(bad), &e)) << bad;
        EXPECT_FALSE(e.domain.isEmpty()) << bad;
    }
    // The text is first turned into bytes of the given encoding and then parsed. ASCII has no byte
    // for the Chinese character, so that call fails.
    EXPECT_TRUE(toJsonDictWithEncoding(QStringLiteral("[\"é\"]"), TextEncoding::UTF16LE));
    EXPECT_FALSE(toJsonDictWithEncoding(QStringLiteral("[\"中\"]"), TextEncoding::ASCII));
    // Latin-1 bytes are no UTF-8 for the reader.
    EXPECT_FALSE(toJsonDictWithEncoding(QStringLiteral("[\"é\"]"), TextEncoding::Latin1));
}

TEST(StringExtensions, Validators)
{
    // A plain function pointer lets validators with the same signature share one loop. Many pairs
    // differ in a single point: a twelfth digit in the mobile number, month 13 in the identity
    // number, or 16 instead of 17 characters in the VIN. The phone rows tie the length to the area
    // code, so 010 needs eight digits where 0755 accepts seven.
    const struct {
        bool (*check)(const QString&);
        const char* text;
        bool expected;
    } cases[] = {
        {validateMobile, "13812345678", true},
        {validateMobile, "138123456789", false},
        {validateMobile, "12812345678", false},
        {validateLicensePlateNo, "京A12345", true},
        {validateLicensePlateNo, "AA12345", false},
        {validateEmail, "a.b@example.com", true},
        {validateEmail, "a@b", false},
        {validateURL, "https://x.org/a?b", true},
        {validateURL, "x.org", false},
        {validateZipCode, "100080", true},
        {validateZipCode, "1000801", false},
        {validateAccountNo, "a_1234", true},
        {validateAccountNo, "1abcde", false},
        {validatePhoneNo, "010-12345678", true},
        {validatePhoneNo, "0755-1234567", true},
        {validatePhoneNo, "010-1234567", false},
        {validateTencentQQ, "10001", true},
        {validateTencentQQ, "01234", false},
        {validateIDCard, "110105491231002", true},
        {validateIDCard, "11010519491231002X", true},
        {validateIDCard, "11010519491331002X", false},
        {validateIPAddress, "127.0.0.1", true},
        {validateIPAddress, "127.0.0", false},
        {validatePassword, "awwwww", true}, // the stored pattern wants "w", not \w
        {validatePassword, "abcdef", false},
        {validateVIN, "1HGCM82633A004352", true},
        {validateVIN, "1HGCM82633A00435", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.check(QString::fromUtf8(c.text)), c.expected) << c.text;
    // The second argument is the exact number of letters, and zero or a negative number lifts the
    // limit on the length.
    EXPECT_TRUE(validateLetter(QStringLiteral("abC"), 3));
    EXPECT_FALSE(validateLetter(QStringLiteral("abC"), 2));
    EXPECT_TRUE(validateLetter(QStringLiteral("abCd"), 0));
    EXPECT_TRUE(validateUppercaseLetter(QStringLiteral("AB"), -1));
    EXPECT_FALSE(validateUppercaseLetter(QStringLiteral("Ab"), 2));
    EXPECT_TRUE(validateLowercaseLetter(QStringLiteral("ab"), 2));
    EXPECT_FALSE(matchRegExp(QStringLiteral("abc"), QStringLiteral("b"))); // whole-text match
}

TEST(StringExtensions, DigestBase64MaskingAndRepeats)
{
    EXPECT_EQ(md5Encrypt(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // Hashing stops at the first null character, so the seven-unit text gives the same digest as
    // "abc".
    EXPECT_EQ(md5Encrypt(QString::fromUtf16(u"abc\u0000def", 7)), md5Encrypt(QStringLiteral("abc")));
    EXPECT_EQ(md5Encrypt(QString()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));

    // The character is three bytes in UTF-8, which makes exactly four Base64 characters without
    // padding.
    EXPECT_EQ(Base64EncodedString(QStringLiteral("中")), QStringLiteral("5Lit"));
    EXPECT_EQ(Base64DecodedString(QStringLiteral("5Lit")), QStringLiteral("中"));
    EXPECT_FALSE(Base64DecodedString(QStringLiteral("/w=="))); // byte FF is no UTF-8
    EXPECT_FALSE(Base64DecodedString(QStringLiteral("5Li*")));

    // By default three characters stay visible at each end. Six characters leave nothing to mask,
    // seven leave one and eleven leave five.
    EXPECT_EQ(stringForPrivacyDefault(QStringLiteral("abcdef")), QStringLiteral("abcdef"));
    EXPECT_EQ(stringForPrivacyDefault(QStringLiteral("abcdefg")), QStringLiteral("abc*efg"));
    EXPECT_EQ(stringForPrivacyDefault(QStringLiteral("13812345678")), QStringLiteral("138*****678"));
    // The two numbers are the visible characters at the start and at the end, so 1 and 0 turn the
    // other five into "#".
    EXPECT_EQ(stringForPrivacyWith(QStringLiteral("abcdef"), QLatin1Char('#'), 1, 0), QStringLiteral("a#####"));
    EXPECT_EQ(stringWithChar(QLatin1Char('x'), 3), QStringLiteral("xxx"));
    EXPECT_EQ(stringWithChar(QLatin1Char('x'), 0), QString());
    // A negative count acts like zero and gives an empty text.
    EXPECT_EQ(stringWithChar(QLatin1Char('x'), -2), QString());
}

TEST(StringExtensions, DateParsing)
{
    const auto parsed = stringDateWithFormat(QStringLiteral("2015-03-03 14:05:09"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(parsed);
    // The text names no time zone, so the result is compared with a local time.
    EXPECT_EQ(*parsed, QDateTime(QDate(2015, 3, 3), QTime(14, 5, 9)));
    EXPECT_FALSE(stringDateWithFormat(QStringLiteral("yesterday"), QStringLiteral("yyyy-MM-dd")));
    // The fields follow each other without separators, so each one must take exactly its own
    // width: the last three digits, 007, are 7 milliseconds.
    const auto millis = stringDateWithFormat(QStringLiteral("20150303140509007"), QStringLiteral("yyyyMMddHHmmssSSS"));
    ASSERT_TRUE(millis);
    EXPECT_EQ(millis->time(), QTime(14, 5, 9, 7));
    // "at" is quoted text, not an am/pm or time-zone field.
    EXPECT_TRUE(stringDateWithFormat(QStringLiteral("2015-03-03 at 14"), QStringLiteral("yyyy-MM-dd 'at' HH")));
}

TEST(StringExtensions, StrictDecoders)
{
    EXPECT_EQ(stringFromGB18030(QByteArray("\xD6\xD0\xCE\xC4")), QStringLiteral("中文"));
    EXPECT_EQ(stringFromGB18030(QByteArray("ascii")), QStringLiteral("ascii"));
    // These four bytes are the regular code for U+FFFD itself. A replacement character in the
    // output is therefore no proof of a decoding error, and failure has to be detected in another
    // way.
    EXPECT_EQ(stringFromGB18030(QByteArray("\x84\x31\xA4\x37")), QString(QChar::ReplacementCharacter));
    EXPECT_FALSE(stringFromGB18030(QByteArray("\xD6")));     // cut short
    EXPECT_FALSE(stringFromGB18030(QByteArray("\x81\x20"))); // no second byte of a pair
    EXPECT_FALSE(stringFromGB18030(QByteArray("\xFF\xFF")));
    EXPECT_EQ(stringFromUTF8(QByteArray("\xE4\xB8\xAD")), QStringLiteral("中"));
    // The last byte of the three-byte character is absent, which gives no result instead of a
    // partial text.
    EXPECT_FALSE(stringFromUTF8(QByteArray("\xE4\xB8")));
}
