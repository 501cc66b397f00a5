#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/FWError.h"
#include "platform/LeadingInteger.h"

// Typed models from document dictionaries (JSON, or XML read by
// XmlDictionaryReader). C++ has no reflection, so each model class declares
// a field table: its property names with member pointers, the base class's
// fields first. Example:
//
//   class Item : public BaseJSONModel {
//   public:
//       std::optional<QString> name;
//       std::optional<QList<std::shared_ptr<FileItem>>> File;
//       static const platform::ModelFields& fields();
//   };
//   const platform::ModelFields& Item::fields()
//   {
//       static const auto f = platform::ModelFields::of<Item>(BaseJSONModel::fields())
//                                 .add("name", &Item::name)
//                                 .add("File", &Item::File);
//       return f;
//   }
//
// Property kinds (a plain scalar member keeps its default when unset, an
// optional one stays empty):
//   std::optional<QString>             text; a number gives its decimal text
//   std::optional<JSONNumber>          number object; a text gives its value
//                                      (an integral text exactly, another one
//                                      rounded to single precision)
//   bool / std::optional<bool>         number: integer value != 0; text:
//                                      "true"/"yes" in any case, else its
//                                      leading integer != 0
//   any integer type (or optional)     number or leading decimal integer of
//                                      a text, saturated to the type's range
//   std::shared_ptr<M>                 nested model; unusable -> left unset
//   std::optional<QList<std::shared_ptr<M>>>
//                                      list of models; a single dictionary is
//                                      a list of one; any other value, or an
//                                      element that is no dictionary or whose
//                                      model fails, fails the whole model
//   std::optional<QVariantList>        plain list, taken as it is
//   std::optional<QStringList>         list of texts (numbers as their text)
//   std::optional<QVariantMap>         dictionary, taken as it is
// A value of a kind that fits no property kind leaves the property unset; a
// value that is none of text, number, list, dictionary or null fails the
// model.
namespace platform {

// A number from a document, kept exactly: integers as 64-bit integers
// (signed, or unsigned above the signed range), others as double.
class JSONNumber {
public:
    enum class Kind { Signed, Unsigned, Real };

    JSONNumber() = default;
    static JSONNumber fromSigned(qint64 v);
    static JSONNumber fromUnsigned(quint64 v);
    static JSONNumber fromReal(double v);

    Kind kind() const { return m_kind; }
    bool isInteger() const { return m_kind != Kind::Real; }
    // Saturated to the range; a real is truncated toward zero, NaN gives 0.
    qint64 toInt64() const;
    quint64 toUInt64() const;
    double toDouble() const;
    // Decimal text (shortest round-trip form for reals).
    QString toString() const;

    template <class I>
    I toIntegral() const
    {
        static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
        if constexpr (std::is_signed_v<I>) {
            const qint64 v = toInt64();
            if (v < qint64(std::numeric_limits<I>::min()))
                return std::numeric_limits<I>::min();
            if (v > qint64(std::numeric_limits<I>::max()))
                return std::numeric_limits<I>::max();
            return I(v);
        } else {
            const quint64 v = toUInt64();
            return v > quint64(std::numeric_limits<I>::max()) ? std::numeric_limits<I>::max() : I(v);
        }
    }

    // Same kind and value.
    bool operator==(const JSONNumber& other) const;

private:
    Kind m_kind = Kind::Signed;
    qint64 m_signed = 0;
    quint64 m_unsigned = 0;
    double m_real = 0.0;
};

// Text conversions, independent of the C locale (the leading decimal
// integer of a text: platform/LeadingInteger.h).

// The number a text stands for: an integral text (sign and digits, blanks
// around them allowed) that fits 64 bits exactly; otherwise the value of its
// leading decimal number rounded to single precision (0 when there is none).
JSONNumber numberFromText(QStringView text);

// The number a value holds (integer, real or boolean), or nothing.
std::optional<JSONNumber> numberFromVariant(const QVariant& value);

// Key mapper of the models whose documents write "-" where a property name
// has "_": every "_" of the property name read as "-".
QString dashedKey(const QString& propertyName);

class ModelFields;

// Root of every mapped model.
class JSONModel {
public:
    virtual ~JSONModel();
};

enum class FieldOutcome { Set, Unset, Fail };

// Conversions a field table may name for one field in place of the one its
// type implies (ModelFields::add with a third argument).
// A CRC-32: some services write it as a signed 32-bit number, so a value
// from -2^31 to -1 (a number or a text's leading integer) reads as its
// unsigned 32-bit value; anything else reads as for any unsigned field.
FieldOutcome convertCrc32(quint64& out, const QVariant& value);

// The field table of one model class.
class ModelFields {
public:
    using KeyMapper = QString (*)(const QString& propertyName);
    using OptionalRule = bool (*)(const QString& propertyName);
    using Assign = std::function<FieldOutcome(JSONModel& model, const QVariant& value, QString* why)>;
    struct Field {
        QString name;
        Assign assign;
    };

    // A table for class M, starting with nothing (properties required, no
    // key mapper) ...
    template <class M>
    static ModelFields of()
    {
        static_assert(std::is_base_of_v<JSONModel, M>);
        ModelFields f;
        f.m_modelType = std::type_index(typeid(M));
        return f;
    }
    // ... or with the base class's table: its fields first, its key mapper
    // and its rule on optional properties.
    template <class M>
    static ModelFields of(const ModelFields& base)
    {
        static_assert(std::is_base_of_v<JSONModel, M>);
        ModelFields f = base;
        f.m_modelType = std::type_index(typeid(M));
        return f;
    }

    template <class M, class T>
    ModelFields& add(const QString& name, T M::*member);
    // A property read by a conversion of its own; `member` is a V or an
    // optional V.
    template <class M, class T, class V>
    ModelFields& add(const QString& name, T M::*member, FieldOutcome (*convert)(V& out, const QVariant& value));

    ModelFields& withKeyMapper(KeyMapper mapper)
    {
        m_keyMapper = mapper;
        return *this;
    }
    ModelFields& withOptionalRule(OptionalRule rule)
    {
        m_optionalRule = rule;
        return *this;
    }

    const std::vector<Field>& fields() const { return m_fields; }
    KeyMapper keyMapper() const { return m_keyMapper; }
    // The document key of a property (the key mapper applied).
    QString documentKey(const QString& propertyName) const;
    bool isOptional(const QString& propertyName) const;
    std::type_index modelType() const { return m_modelType; }

private:
    std::vector<Field> m_fields;
    KeyMapper m_keyMapper = nullptr;
    OptionalRule m_optionalRule = nullptr;
    std::type_index m_modelType = std::type_index(typeid(void));
};

class ModelMapper {
public:
    // Fills `model` from `dict` by `fields`; false when the rules fail the
    // model (the reason, with the key path, goes to the error's user
    // information under "reason").
    static bool fill(JSONModel& model, const ModelFields& fields, const QVariantMap& dict,
                     FWError* error = nullptr);

    // A model of class M (which declares `static const ModelFields& fields()`)
    // from a value that must be a dictionary; nullptr when it is none or the
    // rules fail the model.
    template <class M>
    static std::shared_ptr<M> modelFromValue(const QVariant& value, FWError* error = nullptr)
    {
        QString why;
        auto model = make<M>(value, &why);
        if (!model)
            setError(error, failure(why));
        return model;
    }

    // Used by the field conversions.
    template <class M>
    static std::shared_ptr<M> make(const QVariant& value, QString* why);
    static bool isDictionary(const QVariant& value);
    static bool isList(const QVariant& value);
    static bool isNull(const QVariant& value);

private:
    static bool fillImpl(JSONModel& model, const ModelFields& fields, const QVariantMap& dict,
                         QString* why);
    static FWError failure(const QString& why);
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Inner = T;
};

template <class T>
struct SharedModel : std::false_type {};
template <class M>
struct SharedModel<std::shared_ptr<M>> : std::bool_constant<std::is_base_of_v<JSONModel, M>> {
    using Model = M;
};

template <class T>
struct ModelList : std::false_type {};
template <class M>
struct ModelList<QList<std::shared_ptr<M>>> : std::bool_constant<std::is_base_of_v<JSONModel, M>> {
    using Model = M;
};

template <class T>
inline constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Conversions of one present, non-null value into a property of type T.
FieldOutcome convertText(QString& out, const QVariant& value);
FieldOutcome convertNumber(JSONNumber& out, const QVariant& value);
FieldOutcome convertBool(bool& out, const QVariant& value);
FieldOutcome convertPlainList(QVariantList& out, const QVariant& value);
FieldOutcome convertTextList(QStringList& out, const QVariant& value);
FieldOutcome convertDictionary(QVariantMap& out, const QVariant& value);
// The elements a list-of-models value stands for (a single dictionary is a
// list of one); nothing when the value is no list or dictionary.
std::optional<QVariantList> modelListElements(const QVariant& value);

template <class T>
FieldOutcome convertValue(T& out, const QVariant& value, QString* why)
{
    if constexpr (std::is_same_v<T, QString>) {
        return convertText(out, value);
    } else if constexpr (std::is_same_v<T, JSONNumber>) {
        return convertNumber(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return convertBool(out, value);
    } else if constexpr (kIsInteger<T>) {
        if (const auto n = numberFromVariant(value)) {
            out = n->template toIntegral<T>();
            return FieldOutcome::Set;
        }
        if (value.metaType().id() == QMetaType::QString) {
            out = leadingDecimalInteger<T>(value.toString());
            return FieldOutcome::Set;
        }
        return FieldOutcome::Unset;
    } else if constexpr (std::is_same_v<T, QVariantList>) {
        return convertPlainList(out, value);
    } else if constexpr (std::is_same_v<T, QStringList>) {
        return convertTextList(out, value);
    } else if constexpr (std::is_same_v<T, QVariantMap>) {
        return convertDictionary(out, value);
    } else if constexpr (SharedModel<T>::value) {
        // A nested model that cannot be made is left unset; the outer model
        // is still made.
        QString ignored;
        out = ModelMapper::make<typename SharedModel<T>::Model>(value, &ignored);
        return out ? FieldOutcome::Set : FieldOutcome::Unset;
    } else if constexpr (ModelList<T>::value) {
        using M = typename ModelList<T>::Model;
        const auto elements = modelListElements(value);
        if (!elements) {
            *why = QStringLiteral("not a list of dictionaries");
            return FieldOutcome::Fail;
        }
        T list;
        list.reserve(elements->size());
        for (qsizetype i = 0; i < elements->size(); ++i) {
            QString inner;
            auto element = ModelMapper::make<M>(elements->at(i), &inner);
            if (!element) {
                *why = QStringLiteral("[%1]").arg(i) + (inner.isEmpty() ? QString() : QStringLiteral(": ") + inner);
                return FieldOutcome::Fail;
            }
            list.append(std::move(element));
        }
        out = std::move(list);
        return FieldOutcome::Set;
    } else if constexpr (IsOptional<T>::value) {
        typename IsOptional<T>::Inner inner{};
        const FieldOutcome outcome = convertValue(inner, value, why);
        if (outcome == FieldOutcome::Set)
            out = std::move(inner);
        return outcome;
    } else {
        static_assert(sizeof(T) == 0, "property type the model mapper does not know");
        return FieldOutcome::Fail;
    }
}

} // namespace detail

template <class M, class T>
ModelFields& ModelFields::add(const QString& name, T M::*member)
{
    static_assert(std::is_base_of_v<JSONModel, M>);
    m_fields.push_back(Field{name, [member](JSONModel& model, const QVariant& value, QString* why) {
                                 return detail::convertValue(static_cast<M&>(model).*member, value, why);
                             }});
    return *this;
}

template <class M, class T, class V>
ModelFields& ModelFields::add(const QString& name, T M::*member, FieldOutcome (*convert)(V& out, const QVariant& value))
{
    static_assert(std::is_base_of_v<JSONModel, M>);
    static_assert(std::is_same_v<T, V> || std::is_same_v<T, std::optional<V>>);
    m_fields.push_back(Field{name, [member, convert](JSONModel& model, const QVariant& value, QString*) {
                                 T& out = static_cast<M&>(model).*member;
                                 if constexpr (std::is_same_v<T, V>) {
                                     return convert(out, value);
                                 } else {
                                     V inner{};
                                     const FieldOutcome outcome = convert(inner, value);
                                     if (outcome == FieldOutcome::Set)
                                         out = std::move(inner);
                                     return outcome;
                                 }
                             }});
    return *this;
}

template <class M>
std::shared_ptr<M> ModelMapper::make(const QVariant& value, QString* why)
{
    static_assert(std::is_base_of_v<JSONModel, M>);
    if (!isDictionary(value)) {
        *why = QStringLiteral("not a dictionary");
        return nullptr;
    }
    const ModelFields& table = M::fields();
    // A class that forgot its own table would silently read its base's.
    if (table.modelType() != std::type_index(typeid(M))) {
        *why = QStringLiteral("field table of another class");
        return nullptr;
    }
    auto model = std::make_shared<M>();
    if (!fillImpl(*model, table, value.toMap(), why))
        return nullptr;
    return model;
}

} // namespace platform
