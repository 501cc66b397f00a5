#pragma once

#include <QVariant>
#include <QVariantMap>

// Kinds of values inside documents, shared by the JSON and property-list writers.
namespace Flintwell {

enum class NumberKind { None, Signed, Unsigned, Floating };
// The kind of number a QVariant holds (bool is not a number here).
NumberKind numberKindOf(const QVariant& value);
// A QVariantMap or QVariantHash as a QVariantMap (keys sorted); empty otherwise.
QVariantMap mapOf(const QVariant& value);
// Whether the value is a QVariantMap or QVariantHash.
bool isMapValue(const QVariant& value);
// Whether the value is a QVariantList or QStringList.
bool isListValue(const QVariant& value);

} // namespace Flintwell
