/*
 * Checks that property list values survive being written to XML and read back with their types and
 * precision intact, and that unusable input yields an empty optional. Writing and reading are
 * tested together in the round trip, then the reader alone is given a hand-written document,
 * malformed ones and one nested too deeply.
 */
#include <QDateTime>

#include <cmath>

#include <gtest/gtest.h>

#include "utility/FlintwellPropertyList.h"

using namespace Flintwell;

TEST(PropertyList, RoundTripsEveryKind)
{
    const QDateTime when(QDate(2015, 3, 3), QTime(14, 5, 9), Qt::UTC);
    // The values are chosen to expose lossy conversions. The integer is -(2^53 + 1), which a
    // double would round to -9007199254740992, and the real needs all 17 significant digits. The
    // byte array is given its length because it starts with a zero byte, where a C string would
    // end.
    const QVariantMap value{
        {"text", QStringLiteral("插件 <&> \"q\"")},
        {"int", QVariant::fromValue<qint64>(-9007199254740993LL)},
        {"real", 0.30000000000000004},
        {"yes", true},
        {"no", false},
        {"data", QByteArray("\x00\x01\xFF", 3)},
        {"date", when},
        {"nested", QVariantList{QVariantMap{{"k", QVariantList{}}}, QVariantMap{}, QStringLiteral("")}},
    };
    const auto bytes = dataFromPropertyList(value);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->contains("<plist version=\"1.0\">"));
    const auto back = propertyListFromData(*bytes);
    ASSERT_TRUE(back);
    const QVariantMap m = back->toMap();
    EXPECT_EQ(m.value("text").toString(), value.value("text").toString());
    EXPECT_EQ(m.value("int").toLongLong(), -9007199254740993LL);
    EXPECT_EQ(m.value("real").toDouble(), 0.30000000000000004);
    // The stored type is compared as well, since toBool() would also convert a number or a text.
    EXPECT_EQ(m.value("yes").metaType().id(), QMetaType::Bool);
    EXPECT_TRUE(m.value("yes").toBool());
    EXPECT_FALSE(m.value("no").toBool());
    EXPECT_EQ(m.value("data").toByteArray(), QByteArray("\x00\x01\xFF", 3));
    EXPECT_EQ(m.value("date").toDateTime(), when);
    EXPECT_EQ(m.value("nested"), value.value("nested"));

    // A null has no property list form, so one such entry makes the whole conversion fail.
    EXPECT_FALSE(dataFromPropertyList(QVariantMap{{"x", QVariant::fromValue(nullptr)}}));
    // NaN is unequal to itself, so it is checked with isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(propertyListFromData(*dataFromPropertyList(QVariantList{std::nan("")}))->toList().at(0).toDouble()));
}

TEST(PropertyList, ReadsADocumentWithHeaderAndRefusesMalformedOnes)
{
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"plist.dtd\">\n"
                           "<plist version=\"1.0\"><dict>\n  <key>a</key>\t<integer> 12 </integer>\n"
                           "<key>b</key><array><string>x</string><real>2.5</real></array></dict></plist>\n";
    // The spaces around 12 and the white space between the elements must not affect the values.
    const auto v = propertyListFromData(doc);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->toMap().value("a").toLongLong(), 12);
    EXPECT_EQ(v->toMap().value("b").toList().at(1).toDouble(), 2.5);

    for (const char* bad : {
             "",
             "<dict/>",                                                      // no plist root
             "<plist><dict><key>a</key></dict></plist>",                     // key without value
             "<plist><dict><string>a</string></dict></plist>",               // value without key
             "<plist><unknown/></plist>",
             "<plist><integer>1.5</integer></plist>",
             "<plist><data>*</data></plist>",
             "<plist><string>a</string><string>b</string></plist>",          // two roots
             "<plist><array><string>a</array></plist>",                      // not well formed
         })
        EXPECT_FALSE(propertyListFromData(QByteArray(bad))) << bad;

    // The document is well formed, with 1000 opening and 1000 closing tags, so its depth is the
    // only ground for refusal.
    QByteArray deep = "<plist>";
    for (int i = 0; i < 1000; ++i)
        deep += "<array>";
    for (int i = 0; i < 1000; ++i)
        deep += "</array>";
    deep += "</plist>";
    EXPECT_FALSE(propertyListFromData(deep)); // refused, not recursed into
}
