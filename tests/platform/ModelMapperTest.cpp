/*
 * Feeds hand-made dictionaries to ModelMapper::modelFromValue and checks which models come back,
 * what their properties hold and which reason a failure reports. Each model class supplies a
 * static fields() table that ties dictionary keys to members, and the mapper works from that
 * table. One long list of key, value and expected text drives the conversion rules, with
 * Kitchen::show turning a property of any kind into a string to compare. Smaller classes then
 * cover failures inside nested lists, inherited tables, key mapping and required properties. The
 * last test calls the leading-integer parser directly at three integer types.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>

#include <cmath>
#include <limits>

#include "platform/ModelMapper.h"

using platform::FWError;
using platform::JSONModel;
using platform::JSONNumber;
using platform::ModelFields;
using platform::ModelMapper;

namespace {

// Given to withOptionalRule so that a case can supply one key and leave out all the other fields.
// A field the rule does not excuse fails the model when it is missing, as Base shows with
// "required".
bool everyPropertyOptional(const QString&)
{
    return true;
}

// The smallest nested model. Its single text lets a child or a list of children be shown by name
// alone, and a QDateTime or QByteArray under "name" is how the cases make a child fail.
class Child : public JSONModel {
public:
    std::optional<QString> name;
    static const ModelFields& fields()
    {
        // The static local is built on the first call and shared afterwards, so the returned
        // reference stays valid for later calls.
        static const auto f = ModelFields::of<Child>().withOptionalRule(everyPropertyOptional).add("name", &Child::name);
        return f;
    }
};

// One property of every kind.
class Kitchen : public JSONModel {
public:
    std::optional<QString> text;
    std::optional<JSONNumber> number;
    // A plain member has no unset state, so a value that cannot be converted shows as 0 or false.
    // The optional members tell the two apart: the list [1] gives "0" for uint64 but "unset" for
    // crc.
    int int32 = 0;
    quint64 uint64 = 0;
    bool flag = false;
    std::optional<qint64> maybeInt;
    std::shared_ptr<Child> child;
    // Unset and empty are different results here: an empty input list must give a set, empty list,
    // shown as "[]".
    std::optional<QList<std::shared_ptr<Child>>> children;
    std::optional<QVariantList> plain;
    std::optional<QStringList> texts;
    std::optional<QVariantMap> dict;
    // Has the same type as an optional unsigned field, but its table entry names convertCrc32,
    // which changes how negative 32-bit values are read.
    std::optional<quint64> crc;

    static const ModelFields& fields()
    {
        // The keys here are also the keys in the case list and the names that show() compares, so
        // a new property has to be added in all three places under the same spelling.
        static const auto f = ModelFields::of<Kitchen>()
                                  .withOptionalRule(everyPropertyOptional)
                                  .add("text", &Kitchen::text)
                                  .add("number", &Kitchen::number)
                                  .add("int32", &Kitchen::int32)
                                  .add("uint64", &Kitchen::uint64)
                                  .add("flag", &Kitchen::flag)
                                  .add("maybeInt", &Kitchen::maybeInt)
                                  .add("child", &Kitchen::child)
                                  .add("children", &Kitchen::children)
                                  .add("plain", &Kitchen::plain)
                                  .add("texts", &Kitchen::texts)
                                  .add("dict", &Kitchen::dict)
                                  .add("crc", &Kitchen::crc, platform::convertCrc32);
        return f;
    }

    // The property as a short text, "unset" when it is.
    QString show(const QString& key) const
    {
        const QString unset = QStringLiteral("unset");
        if (key == "text")
            return text.value_or(unset);
        if (key == "number") {
            if (!number)
                return unset;
            // Indexed by the number's kind cast to int, so the order must follow the enumerator
            // values. The cases expect the first prefix for integers that fit qint64, the second
            // for 18446744073709551615 and the third for fractions.
            const char* kinds[] = {"S:", "U:", "R:"};
            return QString::fromLatin1(kinds[int(number->kind())]) + number->toString();
        }
        if (key == "int32")
            return QString::number(int32);
        if (key == "uint64")
            return QString::number(uint64);
        if (key == "flag")
            return flag ? "true" : "false";
        if (key == "maybeInt")
            return maybeInt ? QString::number(*maybeInt) : unset;
        // A child whose own name is unset shows as "name=unset", which keeps it distinct from a
        // property that holds no child.
        if (key == "child")
            return child ? "name=" + child->name.value_or(unset) : unset;
        if (key == "children") {
            if (!children)
                return unset;
            QStringList names;
            for (const auto& c : *children)
                names << c->name.value_or(unset);
            // Keeps list order, so the case with a and b also checks that the children are not
            // rearranged.
            return "[" + names.join(',') + "]";
        }
        // Only the size is compared, not the elements: [1,"a",{}] shows as "list:3".
        if (key == "plain")
            return plain ? QStringLiteral("list:%1").arg(plain->size()) : unset;
        if (key == "texts")
            return texts ? texts->join('|') : unset;
        // QVariantMap keeps its keys sorted, so {"b":1,"a":2} shows as "keys:a,b" whatever the
        // order in the JSON text.
        if (key == "dict")
            return dict ? "keys:" + QStringList(dict->keys()).join(',') : unset;
        if (key == "crc")
            return crc ? QString::number(*crc) : unset;
        // A misspelled key in a case ends here and fails its comparison, instead of passing as an
        // unset property.
        return "?";
    }
};

// Wraps the text in brackets so that a bare value such as 42 parses as an array document, then
// takes element 0. Text that does not parse gives an empty list, and value(0) then returns an
// invalid QVariant rather than failing.
QVariant json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").toVariant().toList().value(0);
}

// The text is stored as a QString variant, which is what makes the name acceptable; a QByteArray
// would fail the child.
QVariantMap childMap(const char* name)
{
    return {{"name", name}};
}

} // namespace

// The dictionary-to-model rules, one property kind at a time.
TEST(ModelMapper, ConversionRules)
{
    // One input and its outcome. The key is used twice, as the dictionary key and as the argument
    // of show().
    struct Case {
        const char* key;
        QVariant value;
        const char* expected; // nullptr: the model fails
    };
    // A typed null, the variant that Qt makes from a JSON null. QVariant() has no type at all, and
    // the first two cases check that both count as null.
    const QVariant null = QVariant::fromValue(nullptr);
    const double nan = std::nan("");
    // Some expectations come from arithmetic. A negative CRC gets 2^32 added: -872187034 +
    // 4294967296 = 3422780262. The lowest value treated so is -2147483648, giving 2147483648; one
    // less gives 0. Single precision moves in steps of 2 above 2^24, so 16777217.5 becomes
    // 16777218, and 99999999999999999999 becomes 100000002004087734272, of which the text keeps 17
    // digits.
    const std::vector<Case> cases = {
        // Missing or null leaves the property unset; keys are case-sensitive.
        {"text", null, "unset"},
        {"text", QVariant(), "unset"},
        // Text: a text as it is, a number as its decimal text.
        {"text", "abc", "abc"},
        {"text", json("42"), "42"},
        {"text", json("1.5"), "1.5"},
        {"text", json("4294967295"), "4294967295"},
        {"text", json("true"), "1"},
        {"text", json("[1]"), "unset"},
        {"text", json("{}"), "unset"},
        // Anything but text, number, list, dictionary or null fails the model.
        {"text", QDateTime::fromSecsSinceEpoch(0), nullptr},
        {"text", QByteArray("raw"), nullptr},
        // Number object: numbers as they are; an integral text exactly, any
        // other text rounded to single precision.
        {"number", json("4294967295"), "S:4294967295"},
        {"number", json("1.5"), "R:1.5"},
        {"number", "3421780262", "S:3421780262"},
        {"number", "4294967295", "S:4294967295"},
        {"number", " -17 ", "S:-17"},
        {"number", "18446744073709551615", "U:18446744073709551615"},
        {"number", "99999999999999999999", "R:100000002004087730000"},
        {"number", "-9223372036854775808", "S:-9223372036854775808"},
        {"number", json("-9223372036854775808"), "S:-9223372036854775808"},
        {"number", "-9223372036854775809", "R:-9223372036854776000"},
        {"number", "16777217.5", "R:16777218"},
        {"number", "1.5", "R:1.5"},
        {"number", "12abc", "R:12"},
        {"number", "2.5e3x", "R:2500"},
        {"number", "1e400", "R:inf"},
        {"number", "abc", "R:0"},
        {"number", json("[]"), "unset"},
        // Integers: converted to the width, saturated at its ends; texts
        // give their leading decimal integer.
        {"int32", json("42"), "42"},
        {"int32", "  -17xyz", "-17"},
        {"int32", "99999999999", "2147483647"},
        {"int32", "-99999999999", "-2147483648"},
        {"int32", 1e20, "2147483647"},
        {"int32", -1e20, "-2147483648"},
        {"int32", nan, "0"},
        {"int32", 3.9, "3"},
        {"int32", "abc", "0"},
        {"int32", QVariant::fromValue(quint64(18446744073709551615ull)), "2147483647"},
        {"int32", json("-9223372036854775808"), "-2147483648"},
        {"int32", "-9223372036854775808", "-2147483648"},
        {"uint64", "3421780262", "3421780262"},
        {"uint64", json("3421780262"), "3421780262"},
        {"uint64", "-5", "0"},
        {"uint64", json("-5"), "0"},
        {"uint64", json("-9223372036854775808"), "0"},
        {"uint64", json("18446744073709551616"), "18446744073709551615"},
        {"uint64", "18446744073709551616", "18446744073709551615"},
        {"uint64", 1.8e19, "18000000000000000000"},
        {"uint64", 1e30, "18446744073709551615"},
        {"uint64", json("[1]"), "0"},
        // A CRC-32 written as a signed 32-bit number reads as its unsigned
        // value; other values as for any unsigned field.
        {"crc", json("-1"), "4294967295"},
        {"crc", json("-872187034"), "3422780262"},
        {"crc", json("-2147483648"), "2147483648"},
        {"crc", "-872187034", "3422780262"},
        {"crc", " -1 ", "4294967295"},
        {"crc", json("3422780262"), "3422780262"},
        {"crc", "3422780262", "3422780262"},
        {"crc", json("0"), "0"},
        {"crc", "-0", "0"},
        {"crc", json("-2147483649"), "0"},
        {"crc", "-2147483649", "0"},
        {"crc", json("-1.5"), "0"},
        {"crc", json("4294967296"), "4294967296"},
        // The ends of the 64-bit ranges and beyond: out of the signed 32-bit
        // range, so read as for any unsigned field.
        {"crc", json("-9223372036854775808"), "0"},
        {"crc", "-9223372036854775808", "0"},
        {"crc", QVariant::fromValue(std::numeric_limits<qint64>::min()), "0"},
        {"crc", json("-9223372036854775809"), "0"},
        {"crc", "-99999999999999999999", "0"},
        {"crc", json("-1e300"), "0"},
        {"crc", QVariant::fromValue(std::numeric_limits<quint64>::max()), "18446744073709551615"},
        {"crc", json("18446744073709551616"), "18446744073709551615"},
        {"crc", "18446744073709551616", "18446744073709551615"},
        {"crc", json("1e300"), "18446744073709551615"},
        {"crc", json("true"), "1"},
        {"crc", json("[1]"), "unset"},
        {"crc", null, "unset"},
        {"maybeInt", "7", "7"},
        {"maybeInt", json("{}"), "unset"},
        // Boolean: a number by its integer value, a text by "true"/"yes" or
        // its integer value.
        {"flag", json("true"), "true"},
        {"flag", json("0"), "false"},
        {"flag", json("2"), "true"},
        {"flag", json("0.5"), "false"},
        {"flag", "TRUE", "true"},
        {"flag", "Yes", "true"},
        {"flag", "no", "false"},
        {"flag", " 12", "true"},
        {"flag", "0", "false"},
        {"flag", "abc", "false"},
        // Nested model: only a dictionary whose model can be made.
        {"child", childMap("a"), "name=a"},
        {"child", "text", "unset"},
        {"child", json("[{}]"), "unset"},
        {"child", QVariantMap{{"name", QDateTime::fromSecsSinceEpoch(0)}}, "unset"},
        // List of models: a list of dictionaries; a single dictionary is a
        // list of one; anything else fails the whole model.
        {"children", QVariantList{childMap("a"), childMap("b")}, "[a,b]"},
        {"children", childMap("a"), "[a]"},
        {"children", QVariantList{}, "[]"},
        {"children", "text", nullptr},
        {"children", json("3"), nullptr},
        {"children", QVariantList{childMap("a"), "x"}, nullptr},
        {"children", QVariantList{QVariantMap{{"name", QByteArray("raw")}}}, nullptr},
        // Plain lists, lists of texts and dictionaries are taken as they are.
        {"plain", json(R"([1,"a",{}])"), "list:3"},
        {"plain", "x", "unset"},
        {"texts", json(R"(["a",1])"), "a|1"},
        {"texts", json(R"(["a",{}])"), "unset"},
        {"dict", json(R"({"b":1,"a":2})"), "keys:a,b"},
        {"dict", json("[]"), "unset"},
    };
    for (const Case& c : cases) {
        // Lists and dictionaries have no text form in QVariant::toString, so for those the label
        // shows the key and nothing after the arrow.
        const QString label = QStringLiteral("%1 <- %2").arg(c.key, c.value.toString());
        // Declared inside the loop so that a reason left by one case cannot satisfy the check of
        // the next.
        FWError error;
        // "Text" is a decoy that differs from "text" only in case. It is present in every case, so
        // a lookup that ignored case would show up as a filled text property.
        const auto model = ModelMapper::modelFromValue<Kitchen>(QVariantMap{{c.key, c.value}, {"Text", "other"}}, &error);
        if (!c.expected) {
            EXPECT_FALSE(model) << label.toStdString();
            // Only the start is compared, because a failure inside a list goes on with an index
            // and the inner reason after the property name.
            EXPECT_TRUE(error.userInfo.value("reason").toString().startsWith(c.key)) << label.toStdString();
            // There is no model to show in this branch, so the checks below must not be reached.
            continue;
        }
        // Must be an ASSERT: the next line dereferences the model. A failure here ends the whole
        // test, so later cases do not run.
        ASSERT_TRUE(model) << label.toStdString() << ": " << error.userInfo.value("reason").toString().toStdString();
        EXPECT_EQ(model->show(c.key).toStdString(), c.expected) << label.toStdString();
        // The QString on the right makes this a comparison of contents; two const char pointers
        // would be compared by address.
        if (c.key != QString("text")) {
            EXPECT_FALSE(model->text) << "a key spelled otherwise is not read";
        }
    }
}

TEST(ModelMapper, OnlyDictionariesMakeModels)
{
    // A list holding one dictionary is refused too: at the top level nothing is unwrapped. These
    // calls pass no error object, so that argument may be left out.
    for (const QVariant& value : {QVariant(), QVariant::fromValue(nullptr), QVariant("text"), json("[{}]"), json("3")})
        EXPECT_FALSE(ModelMapper::modelFromValue<Kitchen>(value)) << value.toString().toStdString();
    // Enough for a model because the rule excuses every Kitchen property from being present.
    EXPECT_TRUE(ModelMapper::modelFromValue<Kitchen>(QVariantMap{}));
}

namespace {

// The middle layer of the nesting tests. Its one field is a list of models, the kind whose failure
// is passed upwards instead of leaving the property unset.
class Holder : public JSONModel {
public:
    std::optional<QList<std::shared_ptr<Child>>> children;
    static const ModelFields& fields()
    {
        static const auto f =
            ModelFields::of<Holder>().withOptionalRule(everyPropertyOptional).add("children", &Holder::children);
        return f;
    }
};

// Reaches Holder by two routes, singly and through a list, so that the same bad Holder is absorbed
// on one and fails the whole model on the other.
class Outer : public JSONModel {
public:
    std::optional<QString> title;
    std::shared_ptr<Holder> holder;
    std::optional<QList<std::shared_ptr<Holder>>> holders;
    static const ModelFields& fields()
    {
        static const auto f = ModelFields::of<Outer>()
                                  .withOptionalRule(everyPropertyOptional)
                                  .add("title", &Outer::title)
                                  .add("holder", &Outer::holder)
                                  .add("holders", &Outer::holders);
        return f;
    }
};

} // namespace

// A failing list fails every enclosing list and model up to the nearest
// nested-model property, which is left unset.
TEST(ModelMapper, ListFailureTravelsUpToTheNearestNestedModel)
{
    // A text where a list is required fails the children field, and with it any Holder made from
    // this dictionary.
    const QVariantMap badHolder{{"children", "not a list"}};
    auto outer = ModelMapper::modelFromValue<Outer>(QVariantMap{{"title", "t"}, {"holder", badHolder}});
    ASSERT_TRUE(outer);
    EXPECT_FALSE(outer->holder);
    // The failure stops at holder, so the sibling field must still be filled.
    EXPECT_EQ(outer->title, "t");

    // Put first in the list below, so that the reported index has to be 1 and a fixed 0 would be
    // noticed.
    const QVariantMap goodHolder{{"children", QVariantList{childMap("a")}}};
    FWError error;
    outer = ModelMapper::modelFromValue<Outer>(
        QVariantMap{{"title", "t"}, {"holders", QVariantList{goodHolder, badHolder}}}, &error);
    EXPECT_FALSE(outer);
    // The reason reads from the outside in: the list and index in Outer, then the field in Holder,
    // then the cause.
    EXPECT_EQ(error.userInfo.value("reason").toString(), "holders[1]: children: not a list of dictionaries");
}

namespace {

// Its rule excuses every name but "required". The underscore in X_Revision gives Dashed an
// inherited name for its key mapper to change.
class Base : public JSONModel {
public:
    std::optional<QString> X_Revision;
    std::optional<QString> required;
    static const ModelFields& fields()
    {
        static const auto f = ModelFields::of<Base>()
                                  .withOptionalRule([](const QString& name) { return name != "required"; })
                                  .add("X_Revision", &Base::X_Revision)
                                  .add("required", &Base::required);
        return f;
    }
};

class Dashed : public Base {
public:
    std::optional<QString> Title_zhCN;
    static const ModelFields& fields()
    {
        // Starting from Base's table brings in its fields and its optional rule. The key mapper
        // set here covers the inherited fields as well, so X_Revision is read from "X-Revision".
        static const auto f = ModelFields::of<Dashed>(Base::fields())
                                  .withKeyMapper(platform::dashedKey)
                                  .add("Title_zhCN", &Dashed::Title_zhCN);
        return f;
    }
};

// Declares a property but forgets its own table.
class Forgetful : public Base {
public:
    // Forgetful::fields() resolves to Base::fields() by inheritance, and that table knows nothing
    // of this member. The mapper is expected to refuse the class rather than leave the member
    // silently unfilled.
    std::optional<QString> extra;
};

} // namespace

TEST(ModelMapper, KeyMapperInheritedFieldsAndRequiredProperties)
{
    const auto& table = Dashed::fields();
    // Two fields from Base and one from Dashed. It must hold before element 0 is read below.
    ASSERT_EQ(table.fields().size(), 3u);
    EXPECT_EQ(table.fields()[0].name, "X_Revision"); // base-class fields first
    EXPECT_EQ(table.documentKey("Title_zhCN"), "Title-zhCN");

    // Both spellings of the title are present with different values, which shows that only the
    // dashed one is read.
    auto model = ModelMapper::modelFromValue<Dashed>(
        QVariantMap{{"X-Revision", "r1"}, {"Title_zhCN", "underscore"}, {"Title-zhCN", "标题"}, {"required", "x"}});
    ASSERT_TRUE(model);
    EXPECT_EQ(model->X_Revision, "r1");
    EXPECT_EQ(model->Title_zhCN, "标题");

    // The member's own spelling is no fallback: with the dashed key absent the title stays unset.
    model = ModelMapper::modelFromValue<Dashed>(QVariantMap{{"Title_zhCN", "underscore"}, {"required", "x"}});
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->Title_zhCN);

    // Without the rule that makes it optional, a property must be present.
    FWError error;
    EXPECT_FALSE(ModelMapper::modelFromValue<Base>(QVariantMap{{"X_Revision", "r"}}, &error));
    EXPECT_EQ(error.userInfo.value("reason").toString(), "required: missing");
    // A null counts as missing, so the key being there does not satisfy the requirement.
    EXPECT_FALSE(ModelMapper::modelFromValue<Base>(QVariantMap{{"required", QVariant::fromValue(nullptr)}}));

    // "required" is supplied so that the refusal can only come from the table check. The error
    // object still holds the previous reason, which this call has to replace.
    EXPECT_FALSE(ModelMapper::modelFromValue<Forgetful>(QVariantMap{{"required", "x"}}, &error));
    EXPECT_EQ(error.userInfo.value("reason").toString(), "field table of another class");
}

TEST(ModelMapper, LeadingDecimalIntegers)
{
    // One text with its result at three integer types, since each saturates at its own ends: "-7"
    // stays -7 in the signed types and becomes 0 in quint64.
    struct Case {
        const char* text;
        qint64 asInt64;
        int asInt32;
        quint64 asUInt64;
        bool any; // leadingDecimalIntegerIfAny gives a value
    };
    // The text 9223372036854775808 is one above the qint64 maximum, so it saturates there but is
    // exact in quint64. The lowest values are written as a subtraction because their positive
    // digits do not fit the signed type.
    const Case cases[] = {
        {"123", 123, 123, 123, true},
        {"  +42abc", 42, 42, 42, true},
        {"\t-7 days", -7, -7, 0, true},
        {"\u00a0\u300012", 12, 12, 12, true}, // no-break and ideographic spaces are white space
        {"-0", 0, 0, 0, true},
        {"", 0, 0, 0, false},
        {"abc", 0, 0, 0, false},
        {"- 5", 0, 0, 0, false},
        {"+", 0, 0, 0, false},
        {"1.9", 1, 1, 1, true},
        {"４２", 0, 0, 0, false}, // full-width digits are not decimal digits here
        {"9223372036854775807", 9223372036854775807LL, 2147483647, 9223372036854775807ULL, true},
        {"9223372036854775808", 9223372036854775807LL, 2147483647, 9223372036854775808ULL, true},
        {"-9223372036854775808", -9223372036854775807LL - 1, -2147483647 - 1, 0, true},
        {"-9223372036854775809", -9223372036854775807LL - 1, -2147483647 - 1, 0, true},
        {"99999999999999999999999", 9223372036854775807LL, 2147483647, 18446744073709551615ULL, true},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(platform::leadingDecimalInteger<qint64>(text), c.asInt64) << c.text;
        EXPECT_EQ(platform::leadingDecimalInteger<int>(text), c.asInt32) << c.text;
        EXPECT_EQ(platform::leadingDecimalInteger<quint64>(text), c.asUInt64) << c.text;
        // Separates a zero that was read from no number at all: "-0" and "abc" both give 0 above,
        // but only the first has a value here.
        const std::optional<qint64> any = platform::leadingDecimalIntegerIfAny<qint64>(text);
        EXPECT_EQ(any.has_value(), c.any) << c.text;
        if (any) {
            EXPECT_EQ(*any, c.asInt64) << c.text;
        }
    }
}
