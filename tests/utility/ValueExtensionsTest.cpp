/*
 * Checks exact results of the helpers for maps, JSON, numbers and URL queries. Each test builds
 * its own input and passes it straight to the functions, so no order between tests is needed. The
 * one piece of shared state is Qt's default locale, which the sorting test sets first and resets
 * to the system locale at its end. JSON is written and read back with the helpers' own reader, so
 * both directions must agree.
 */
#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "utility/FlintwellData.h"
#include "utility/FlintwellDictionary.h"
#include "utility/FlintwellNumber.h"
#include "utility/FlintwellURL.h"

using namespace Flintwell;

TEST(DictionaryExtensions, KeysInFileBrowserOrder)
{
    // The order depends on the default locale, so it is fixed before anything is compared.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QVariantMap m{{"item10", 1}, {"item2", 2}, {"Item1", 3}, {"apple", 4}, {"Banana", 5}};
    // Digits compare as numbers and case barely counts: Item1, item2, item10, where plain text
    // order would put item10 before item2.
    EXPECT_EQ(allKeysSortedByKey(m), (QStringList{"apple", "Banana", "Item1", "item2", "item10"}));
    EXPECT_EQ(allKeysSortedByKeyDesc(m), (QStringList{"item10", "item2", "Item1", "Banana", "apple"}));
    EXPECT_LT(localizedStandardCompare("a2", "A10"), 0);
    EXPECT_NE(localizedStandardCompare("a", "A"), 0); // a definite order even when only case differs
    QLocale::setDefault(QLocale::system());
}

TEST(DictionaryExtensions, JsonWriting)
{
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a round trip
    // through double would come back as 9007199254740992.
    const QVariantMap m{{"名", "值"}, {"n", QVariant::fromValue(nullptr)}, {"list", QVariantList{1, 2.5, true}},
                        {"big", QVariant::fromValue<qint64>(9007199254740993LL)}};
    const auto pretty = toJsonDataError(m);
    ASSERT_TRUE(pretty);
    EXPECT_TRUE(pretty->contains('\n'));
    const auto compact = toJsonDataWithOptions(m, JsonWritingNone);
    ASSERT_TRUE(compact);
    EXPECT_FALSE(compact->contains('\n'));
    const auto back = toJsonDictError(*compact);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toMap().value("big").toLongLong(), 9007199254740993LL);
    EXPECT_EQ(back->toMap().value("n").metaType().id(), QMetaType::Nullptr);
    EXPECT_TRUE(toJsonUTF8StringError(m)->contains(QStringLiteral("\"名\"")));
    EXPECT_FALSE(toJsonStringWithOptions(m, JsonWritingNone, nullptr, TextEncoding::ASCII)); // UTF-8 bytes

    // What JSON cannot hold is refused with the writer's error, not turned into null.
    for (const QVariant& bad : {QVariant(QDateTime::currentDateTime()), QVariant(std::nan("")), QVariant(),
                                QVariant(QVariantList{QVariant(QByteArray("x"))})}) {
        // A fresh error for each value, so a domain left by an earlier turn cannot satisfy the
        // check.
        platform::FWError error;
        EXPECT_FALSE(toJsonDataError(QVariantMap{{"k", bad}}, &error)) << bad.typeName();
        EXPECT_FALSE(error.domain.isEmpty());
    }
}

TEST(NumberExtensions, TextAndArithmetic)
{
    EXPECT_EQ(intString(QVariant(3.9)), "3");
    EXPECT_EQ(intString(QVariant(-3.9)), "-3");
    // A 64-bit integer keeps its low 32 bits (4294967301 gives 5), whereas the double 1e20 below
    // stops at the largest 32-bit value.
    EXPECT_EQ(intString(QVariant::fromValue<qint64>((qint64(1) << 32) + 5)), "5");
    EXPECT_EQ(intString(QVariant(1e20)), "2147483647");
    EXPECT_EQ(floatString(QVariant(0.1)), "0.100000");
    EXPECT_EQ(doubleString(QVariant(1.5)), "1.500000");
    EXPECT_EQ(doubleString(QVariant(42)), "42.000000");
    EXPECT_EQ(doubleStringWithFormat(QVariant(3.14159), "%.2f"), "3.14");
    EXPECT_EQ(floatStringWithFormat(QVariant(0.1), "%.10f"), "0.1000000015"); // single precision shows

    const QVariant sum = addInt(QVariant(std::numeric_limits<qint32>::max()), 1);
    EXPECT_EQ(sum.metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(sum.toLongLong(), 2147483648LL);
    // The fraction is dropped, not rounded: 2.7 plus 1 gives 3.
    EXPECT_EQ(addInt(QVariant(2.7), 1).toLongLong(), 3);
    const QVariant f = addFloat(QVariant(0.1), 0.2f);
    EXPECT_EQ(f.metaType().id(), QMetaType::Float);
    EXPECT_EQ(f.toFloat(), 0.1f + 0.2f);
    const QVariant d = addDouble(QVariant(0.1), 0.2);
    EXPECT_EQ(d.metaType().id(), QMetaType::Double);
    EXPECT_EQ(d.toDouble(), 0.30000000000000004);
}

TEST(URLExtensions, QueryParameters)
{
    using Params = QMap<QString, QString>;
    // Both & and ; separate pairs, the fragment stays out, and a piece without = is dropped.
    EXPECT_EQ(parameters(QUrl("http://h/p?a=1&b=%E4%B8%AD;c#x=9")), (Params{{"a", "1"}, {"b", "中"}}));
    EXPECT_EQ(parameters(QUrl("http://h/p?a=1&a=2")), (Params{{"a", "2"}}));
    // A piece with two = signs is dropped whole, not split at the first.
    EXPECT_EQ(parameters(QUrl("http://h/p?a=b=c")), Params{});
    EXPECT_EQ(parameters(QUrl("http://h/p?;;a=1&&;b=x+y")), (Params{{"a", "1"}, {"b", "x+y"}}));
    EXPECT_EQ(parameters(QUrl("http://h/p?a=&=v")), (Params{{"a", ""}, {"", "v"}}));
    // %FF is not valid UTF-8, so that pair is left out while its neighbour survives.
    EXPECT_EQ(parameters(QUrl("http://h/p?bad=%FF&ok=1")), (Params{{"ok", "1"}}));
    EXPECT_EQ(parameters(QUrl("http://h/p")), Params{});
    EXPECT_EQ(parameters(QUrl("http://h/p?")), Params{});
}
