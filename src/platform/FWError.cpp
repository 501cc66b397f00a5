/*
 * Builds an error's texts; description() embeds localizedDescription(), so it too falls back to
 * the domain without a stored description.
 */
#include "platform/FWError.h"

namespace platform {

QString FWError::localizedDescription() const
{
    const QVariant d = userInfo.value(QLatin1String(kLocalizedDescriptionKey));
    return d.isValid() ? d.toString() : domain;
}

QString FWError::description() const
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"")
        .arg(domain, QString::number(code), localizedDescription());
}

} // namespace platform
