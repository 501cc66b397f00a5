#pragma once

#include <QLoggingCategory>

namespace platform {

Q_DECLARE_LOGGING_CATEGORY(lcApp)

// Writes a method trace: the method's name inside the banner of asterisks.
void logMethodTrace(const char* methodName);

} // namespace platform

#define QM_TRACE() ::platform::logMethodTrace(Q_FUNC_INFO)
#define QM_LOG() qCInfo(::platform::lcApp).noquote()
