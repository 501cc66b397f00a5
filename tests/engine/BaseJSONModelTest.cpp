/*
 * Checks how BaseJSONModel::initWithDictionary turns parsed XML or JSON into typed models. The
 * model classes here each describe their members in a static table that extends the base class's
 * table; xml() and json() turn a literal document into the value passed in, and the tests read the
 * filled members back. An empty result means the model as a whole failed, while an unset member
 * means that one value was absent or unusable, so the two are asserted separately.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "engine/BaseJSONModel.h"
#include "platform/XmlDictionaryReader.h"

using platform::JSONNumber;
using platform::ModelFields;

// Models shaped like the source documents: an XML file list with a dashed
// key mapper, a nested description part holding a list, and a JSON list of
// CRC-32 values.
namespace {

class ListFile : public BaseJSONModel {
public:
    std::optional<QString> path;
    std::optional<QString> checksum;
    static const ModelFields& fields()
    {
        // Built once, on the first call, and shared by all later ones. It starts from the base
        // class's fields, and the key mapper is set before the members are added. A member left
        // out of the table would not be filled.
        static const auto f = ModelFields::of<ListFile>(BaseJSONModel::fields())
                                  .withKeyMapper(platform::dashedKey)
                                  .add("path", &ListFile::path)
                                  .add("checksum", &ListFile::checksum);
        return f;
    }
};

class ListAddOn : public BaseJSONModel {
public:
    std::optional<QString> name;
    // Read from the key "X-Revision": the dashed key mapper turns the underscore of the member
    // name into a dash.
    std::optional<QString> X_Revision;
    std::optional<QList<std::shared_ptr<ListFile>>> File;
    bool installed = false; // run-time state, still an ordinary property
    static const ModelFields& fields()
    {
        static const auto f = ModelFields::of<ListAddOn>(BaseJSONModel::fields())
                                  .withKeyMapper(platform::dashedKey)
                                  .add("name", &ListAddOn::name)
                                  .add("X_Revision", &ListAddOn::X_Revision)
                                  .add("File", &ListAddOn::File)
                                  .add("installed", &ListAddOn::installed);
        return f;
    }
};

class FileList : public BaseJSONModel {
public:
    std::optional<QList<std::shared_ptr<ListAddOn>>> AddOn;
    std::optional<QString> version;
    static const ModelFields& fields()
    {
        static const auto f = ModelFields::of<FileList>(BaseJSONModel::fields())
                                  .withKeyMapper(platform::dashedKey)
                                  .add("AddOn", &FileList::AddOn)
                                  .add("version", &FileList::version);
        return f;
    }
};

class OptionalItem : public BaseJSONModel {
public:
    std::optional<QString> name;
    static const ModelFields& fields()
    {
        static const auto f = ModelFields::of<OptionalItem>(BaseJSONModel::fields()).add("name", &OptionalItem::name);
        return f;
    }
};

class OtherPart : public BaseJSONModel {
public:
    std::optional<QList<std::shared_ptr<OptionalItem>>> A;
    static const ModelFields& fields()
    {
        static const auto f = ModelFields::of<OtherPart>(BaseJSONModel::fields()).add("A", &OtherPart::A);
        return f;
    }
};

class Description : public BaseJSONModel {
public:
    // A nested model is held by pointer, so null plays the part that an empty optional plays for
    // the other members.
    std::shared_ptr<OtherPart> OtherAddOns;
    std::optional<QString> Ver;
    static const ModelFields& fields()
    {
        static const auto f = ModelFields::of<Description>(BaseJSONModel::fields())
                                  .add("OtherAddOns", &Description::OtherAddOns)
                                  .add("Ver", &Description::Ver);
        return f;
    }
};

class CrcFile : public BaseJSONModel {
public:
    std::optional<QString> file;
    std::optional<JSONNumber> CrcVal;
    static const ModelFields& fields()
    {
        static const auto f = ModelFields::of<CrcFile>(BaseJSONModel::fields())
                                  .add("file", &CrcFile::file)
                                  .add("CrcVal", &CrcFile::CrcVal);
        return f;
    }
};

QVariantMap xml(const char* document)
{
    // A document that does not parse becomes an empty map, so a typing slip in a test's XML shows
    // up as unset members and not as a failed model.
    return platform::XmlDictionaryReader::dictionaryWithData(document).value_or(QVariantMap());
}

QVariant json(const char* document)
{
    // An object becomes a map and an array a list. Text that is not valid JSON gives an invalid
    // QVariant, which initWithDictionary refuses.
    return QJsonDocument::fromJson(document).toVariant();
}

} // namespace

TEST(BaseJSONModel, EveryPropertyIsOptional)
{
    EXPECT_TRUE(BaseJSONModel::propertyIsOptional("anything"));
    const auto list = BaseJSONModel::initWithDictionary<FileList>(xml("<list/>"));
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->AddOn);
    EXPECT_FALSE(list->version);

    // A JSON null leaves a text unset; a JSON number becomes its decimal text.
    const auto item = BaseJSONModel::initWithDictionary<ListAddOn>(json(R"({"name":null,"X-Revision":1234})"));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->name);
    EXPECT_EQ(item->X_Revision, "1234");

    // An invalid value, a list and a plain text are no dictionaries. They must give no model at
    // all, not a model with everything unset as "<list/>" does.
    for (const QVariant& notADictionary : {QVariant(), json("[{}]"), QVariant("text")})
        EXPECT_FALSE(BaseJSONModel::initWithDictionary<FileList>(notADictionary));
}

TEST(BaseJSONModel, XmlFileListWithDashedKeys)
{
    // Attributes and child elements arrive as keys of one dictionary, and the repeated AddOn and
    // File elements arrive as lists. X_Revision stands beside X-Revision to show that the
    // underscore spelling is not picked up once the mapper is in use.
    const auto list = BaseJSONModel::initWithDictionary<FileList>(xml(R"(<filelist version="3.1">
        <AddOn name="Foo" X-Revision="r12" X_Revision="ignored">
            <File path="Foo.toc" checksum="ABC"/>
            <File path="Locales\zhCN.lua" checksum="def"/>
        </AddOn>
        <AddOn name="Bar" installed="1"><File path="Bar.lua" checksum="123"/><File path="x" checksum=""/></AddOn>
    </filelist>)"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->version, "3.1");
    ASSERT_TRUE(list->AddOn);
    ASSERT_EQ(list->AddOn->size(), 2);
    const auto& foo = list->AddOn->at(0);
    EXPECT_EQ(foo->name, "Foo");
    EXPECT_EQ(foo->X_Revision, "r12");
    ASSERT_EQ(foo->File->size(), 2);
    EXPECT_EQ(foo->File->at(1)->path, "Locales\\zhCN.lua");
    EXPECT_EQ(foo->File->at(1)->checksum, "def");
    // The first add-on has no such attribute and keeps the member's default, false; for the second
    // the text "1" is converted to true.
    EXPECT_FALSE(foo->installed);
    EXPECT_TRUE(list->AddOn->at(1)->installed);
}

// Mend: an element that occurs once comes as a single dictionary; its list
// property is a list of one instead of failing the whole model.
TEST(BaseJSONModel, SingleElementIsAListOfOne)
{
    const auto list = BaseJSONModel::initWithDictionary<FileList>(
        xml(R"(<filelist><AddOn name="Only"><File path="Only.lua" checksum="aa"/></AddOn></filelist>)"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->AddOn);
    ASSERT_EQ(list->AddOn->size(), 1);
    ASSERT_TRUE(list->AddOn->at(0)->File);
    ASSERT_EQ(list->AddOn->at(0)->File->size(), 1);
    EXPECT_EQ(list->AddOn->at(0)->File->at(0)->path, "Only.lua");

    const auto description = BaseJSONModel::initWithDictionary<Description>(
        xml(R"(<eui><Ver>5.0</Ver><OtherAddOns><A name="Opt"/></OtherAddOns></eui>)"));
    ASSERT_TRUE(description);
    EXPECT_EQ(description->Ver, "5.0");
    ASSERT_TRUE(description->OtherAddOns);
    ASSERT_TRUE(description->OtherAddOns->A);
    ASSERT_EQ(description->OtherAddOns->A->size(), 1);
    EXPECT_EQ(description->OtherAddOns->A->at(0)->name, "Opt");

    // An empty element leaves the list unset; a text where a list belongs
    // still fails, up to the nearest nested model.
    const auto empty = BaseJSONModel::initWithDictionary<FileList>(xml("<filelist><AddOn/></filelist>"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->AddOn);
    // The text stands in a list of the outermost model, so nothing is returned. In the next
    // document the same mistake sits one level deeper: OtherPart fails, its pointer in Description
    // stays null, and Ver is still filled.
    EXPECT_FALSE(BaseJSONModel::initWithDictionary<FileList>(xml("<filelist><AddOn>Foo</AddOn></filelist>")));
    const auto partial = BaseJSONModel::initWithDictionary<Description>(
        xml("<eui><Ver>5.0</Ver><OtherAddOns><A>text</A></OtherAddOns></eui>"));
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->OtherAddOns);
    EXPECT_EQ(partial->Ver, "5.0");
}

// Mend: a number object given an integral text takes its exact value (a CRC
// written as text is not rounded to single precision).
TEST(BaseJSONModel, IntegralTextNumbersAreExact)
{
    const auto fromText = BaseJSONModel::initWithDictionary<CrcFile>(json(R"({"file":"a.lua","CrcVal":"3421780262"})"));
    ASSERT_TRUE(fromText && fromText->CrcVal);
    // A float has 24 significant bits, so between 2^31 and 2^32 its values lie 256 apart. Read
    // that way this number would come out as 3421780224, which is 38 too low.
    EXPECT_EQ(fromText->CrcVal->toUInt64(), 3421780262ull);
    EXPECT_TRUE(fromText->CrcVal->isInteger());

    const auto maxText = BaseJSONModel::initWithDictionary<CrcFile>(xml(R"(<f CrcVal="4294967295"/>)"));
    ASSERT_TRUE(maxText && maxText->CrcVal);
    // The largest 32-bit value; in single precision it would round up to 4294967296 and no longer
    // fit 32 bits.
    EXPECT_EQ(maxText->CrcVal->toUInt64(), 4294967295ull);

    const auto fromNumber = BaseJSONModel::initWithDictionary<CrcFile>(json(R"({"CrcVal":4294967295})"));
    ASSERT_TRUE(fromNumber && fromNumber->CrcVal);
    EXPECT_EQ(fromNumber->CrcVal->toUInt64(), 4294967295ull);

    // A text that is not integral keeps the single-precision reading.
    const auto real = BaseJSONModel::initWithDictionary<CrcFile>(json(R"({"CrcVal":"16777217.0"})"));
    ASSERT_TRUE(real && real->CrcVal);
    // 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even one, 16777216. The
    // ".0" in the text is what keeps it from the exact path.
    EXPECT_EQ(real->CrcVal->toDouble(), 16777216.0);
}
