/*
 * Builds the shared field table once, on first use, with a rule that accepts any name.
 */
#include "engine/BaseJSONModel.h"

const platform::ModelFields& BaseJSONModel::fields()
{
    static const auto table =
        platform::ModelFields::of<BaseJSONModel>().withOptionalRule(&BaseJSONModel::propertyIsOptional);
    return table;
}

bool BaseJSONModel::propertyIsOptional(const QString&)
{
    return true;
}
