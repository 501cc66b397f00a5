#pragma once

#include <QString>
#include <QVariant>

#include <memory>

#include "platform/FWError.h"
#include "platform/ModelMapper.h"

// Base of every document model: every property is optional, so a missing key
// or a null value only leaves its property unset. A model class derives from
// it directly, declares its properties and a field table that starts with
// BaseJSONModel::fields() (see platform/ModelMapper.h), and is built with
// initWithDictionary.
class BaseJSONModel : public platform::JSONModel {
public:
    // No fields of its own; the rule that every property is optional.
    static const platform::ModelFields& fields();
    static bool propertyIsOptional(const QString& propertyName);

    // A model of class M from a document value, or nullptr when the value
    // is no dictionary or the mapping rules fail the model.
    template <class M>
    static std::shared_ptr<M> initWithDictionary(const QVariant& value, platform::FWError* error = nullptr)
    {
        static_assert(std::is_base_of_v<BaseJSONModel, M>, "document models derive from BaseJSONModel");
        return platform::ModelMapper::modelFromValue<M>(value, error);
    }
    template <class M>
    static std::shared_ptr<M> initWithDictionary(const QVariantMap& dict, platform::FWError* error = nullptr)
    {
        return initWithDictionary<M>(QVariant(dict), error);
    }
};
