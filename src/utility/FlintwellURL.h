#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

// Operations on addresses.
namespace Flintwell {

// The query's key=value pairs, split at "&" and ";"; a pair counts only with
// exactly one "="; key and value are unescaped as UTF-8 ("+" stays); a pair
// whose escapes do not decode is passed over; a later key replaces an
// earlier one. Empty without a query.
QMap<QString, QString> parameters(const QUrl& self);
// The same on the query text itself (the part between "?" and "#").
QMap<QString, QString> parametersOfQuery(const QString& query);

} // namespace Flintwell
