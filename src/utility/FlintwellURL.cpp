/*
 * Turns a URL's query into a map of decoded keys and values. The query is passed on still escaped
 * and cut at its separators and then at "="; unescaping comes last, so an escaped "&" or "=" stays
 * inside its key or value.
 */
#include "utility/FlintwellURL.h"

#include "utility/FlintwellString.h"

namespace Flintwell {

QMap<QString, QString> parametersOfQuery(const QString& query)
{
    QMap<QString, QString> out;
    auto isSeparator = [](QChar c) { return c == QLatin1Char('&') || c == QLatin1Char(';'); };
    qsizetype i = 0;
    while (i < query.size()) {
        while (i < query.size() && isSeparator(query.at(i)))
            ++i;
        const qsizetype start = i;
        while (i < query.size() && !isSeparator(query.at(i)))
            ++i;
        if (i == start)
            continue;
        // "a=1" gives two parts and so does "a=", the second one empty; "a" gives one and "a=b=c"
        // three, so these are dropped.
        const QStringList parts = query.mid(start, i - start).split(QLatin1Char('='));
        if (parts.size() != 2)
            continue;
        const std::optional<QString> key = URLDecodedString(parts.at(0));
        const std::optional<QString> value = URLDecodedString(parts.at(1));
        if (key && value)
            out.insert(*key, *value);
    }
    return out;
}

QMap<QString, QString> parameters(const QUrl& self)
{
    if (!self.hasQuery())
        return {};
    return parametersOfQuery(self.query(QUrl::FullyEncoded));
}

} // namespace Flintwell
