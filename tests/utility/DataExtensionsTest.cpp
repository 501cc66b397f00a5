/*
 * Checks the byte helpers against known answers: checksums and digests, Base64 in both directions,
 * and JSON parsing. Fixed vectors pin down the formats, and a round trip over pseudo-random bytes
 * then ties the Base64 encoder to the decoder. Bad input shows up in two ways: malformed text
 * gives an empty optional, while a missing Base64 string raises an exception. The JSON calls
 * differ in whether a bare value is accepted at the top level.
 */
#include <QRandomGenerator>

#include <stdexcept>

#include <gtest/gtest.h>

#include "utility/FlintwellData.h"

using namespace Flintwell;

TEST(DataExtensions, Crc32IsTheStandardOne)
{
    EXPECT_EQ(crc32Value(QByteArray()), 0u);
    // This is the published check value of CRC-32 for the digits 1 to 9, so another polynomial or
    // bit order would fail here.
    EXPECT_EQ(crc32Value(QByteArray("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32Value(QByteArray("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    EXPECT_EQ(crc32Value(QByteArray(1, '\0')), 0xD202EF8Du); // high bit set, upper 32 bits still zero
    EXPECT_EQ(md5HexString(QByteArray("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(DataExtensions, Base64Encoding)
{
    // The last case reaches both symbols of the standard alphabet: FB FF splits into the six-bit
    // groups 62, 63 and 60, which are "+", "/" and "8".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFB\xFF", "+/8="}};
    for (const auto& c : cases)
        EXPECT_EQ(base64Encoding(QByteArray(c.in)), QString::fromLatin1(c.out)) << c.in;
    // Each started group of three bytes takes four characters, padding included: n = 4 gives (4 +
    // 2) / 3 * 4 = 8, as in "Zm9vYg==".
    for (int n = 0; n < 100; ++n)
        EXPECT_EQ(base64Encoding(QByteArray(n, 'x'))->size(), (n + 2) / 3 * 4);
}

TEST(DataExtensions, Base64DecodingIsStrictButSkipsSpaceAndPadding)
{
    // An empty optional means rejected, which differs from the empty array that an empty string
    // decodes to. Padding may be missing or stand in odd places, but other foreign characters
    // spoil the whole input.
    const struct {
        const char16_t* in;
        std::optional<QByteArray> out;
    } cases[] = {
        {u"", QByteArray()},
        {u"Zm9vYg==", QByteArray("foob")},
        {u"Zm9v\r\nYg", QByteArray("foob")},
        {u" Z m 9 v\t", QByteArray("foo")},
        {u"=Zm=9v==", QByteArray("foo")},
        {u"+/8=", QByteArray("\xFB\xFF")},
        {u"Zm8", QByteArray("fo")},
        {u"Zm9vY", std::nullopt},   // one character left over
        {u"Zm9*", std::nullopt},    // outside the alphabet
        {u"Zm9-", std::nullopt},    // the URL alphabet is not this one
        {u"Zm9vÄ", std::nullopt},   // not ASCII
        {u"Zm9v\u3000", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dataWithBase64EncodedString(QString::fromUtf16(c.in)), c.out) << QString::fromUtf16(c.in).toStdString();
    // No string at all is a caller's mistake and is told apart from text that can't be decoded.
    EXPECT_THROW(dataWithBase64EncodedString(std::nullopt), std::invalid_argument);

    // The fixed seed makes a failure repeatable. Steps of 7 pass through all remainders by three
    // (0, 7 and 14 leave 0, 1 and 2), so each padding length occurs.
    QRandomGenerator rng(42);
    for (int n = 0; n < 300; n += 7) {
        QByteArray bytes(n, '\0');
        for (char& b : bytes)
            b = static_cast<char>(rng.bounded(256));
        EXPECT_EQ(dataWithBase64EncodedString(base64Encoding(bytes)), bytes);
    }
}

TEST(DataExtensions, JsonParsing)
{
    // The big number is 2^53 + 1, the first positive integer a double can't hold; a parser going
    // through double would return 9007199254740992.
    const auto map = toJsonDictError(QByteArray(R"({"a":{"b":[null,1,2.5,true,"x"]},"big":9007199254740993})"));
    ASSERT_TRUE(map);
    ASSERT_EQ(map->metaType().id(), QMetaType::QVariantMap);
    const QVariantList inner = map->toMap().value("a").toMap().value("b").toList();
    ASSERT_EQ(inner.size(), 5);
    // A JSON null stays a value of its own in the list, so the list keeps its five elements.
    EXPECT_EQ(inner.at(0).metaType().id(), QMetaType::Nullptr);
    EXPECT_EQ(inner.at(1).toLongLong(), 1);
    EXPECT_DOUBLE_EQ(inner.at(2).toDouble(), 2.5);
    EXPECT_EQ(inner.at(3).metaType().id(), QMetaType::Bool);
    EXPECT_EQ(map->toMap().value("big").toLongLong(), 9007199254740993LL); // integers stay exact

    platform::FWError error;
    // Without the fragments option a bare string at the top level is refused, and the error slot
    // is filled.
    EXPECT_FALSE(toJsonDictError(QByteArray(R"("fragment")"), &error));
    EXPECT_FALSE(error.domain.isEmpty());
    EXPECT_FALSE(toJsonDictError(QByteArray("[1,]")));
    EXPECT_FALSE(toJsonDictError(QByteArray()));

    EXPECT_EQ(toJsonDictWithOptions(QByteArray(R"( "text" )"), JsonReadingFragmentsAllowed), QVariant("text"));
    EXPECT_EQ(toJsonDictWithOptions(QByteArray("12"), JsonReadingFragmentsAllowed)->toLongLong(), 12);
    EXPECT_EQ(toJsonDictWithOptions(QByteArray("null"), JsonReadingFragmentsAllowed)->metaType().id(), QMetaType::Nullptr);
    // Allowing fragments doesn't allow leftovers: after one complete value nothing but space may
    // follow.
    EXPECT_FALSE(toJsonDictWithOptions(QByteArray("1 2"), JsonReadingFragmentsAllowed));
    EXPECT_FALSE(toJsonDictWithOptions(QByteArray("1]"), JsonReadingFragmentsAllowed));
    EXPECT_TRUE(toJsonDictWithOptions(QByteArray("[1]"), JsonReadingFragmentsAllowed));
}
