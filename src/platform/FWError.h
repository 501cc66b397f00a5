#pragma once

#include <QString>
#include <QVariantMap>

namespace platform {

// The platform's error value: the domain carries the text shown to the user,
// the code tells the case, the user information carries the rest.
struct FWError {
    QString domain;
    qint64 code = 0;
    QVariantMap userInfo;

    FWError() = default;
    FWError(QString d, qint64 c, QVariantMap info = {})
        : domain(std::move(d)), code(c), userInfo(std::move(info)) {}

    // The user information's description when it has one, else the domain.
    QString localizedDescription() const;
    QString description() const;
};

inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

// Puts the error into an optional slot (the `...error:` forms).
inline void setError(FWError* slot, const FWError& error)
{
    if (slot)
        *slot = error;
}

} // namespace platform
