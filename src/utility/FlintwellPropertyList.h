#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

// XML property lists (the "plist" format of version 1.0): dict (QVariantMap;
// a QVariantHash is written as one), array (QVariantList; a QStringList is
// written as one), string (QString), integer (qint64), real (double),
// true/false (bool), data (QByteArray, Base64) and date (QDateTime, UTC,
// "yyyy-MM-ddTHH:mm:ssZ").
namespace Flintwell {

// Nothing when the bytes are no XML property list of these elements.
std::optional<QVariant> propertyListFromData(const QByteArray& data);
// Nothing when the value (or one inside it) is of another kind.
std::optional<QByteArray> dataFromPropertyList(const QVariant& value);
// Whether dataFromPropertyList would accept the value's own kind at the top
// level (a dictionary or a list).
bool isPropertyListContainer(const QVariant& value);

} // namespace Flintwell
