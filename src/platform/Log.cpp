/*
 * Defines the logging category and writes a method's name, read as UTF-8, at info level without
 * quoting.
 */
#include "platform/Log.h"

namespace platform {

Q_LOGGING_CATEGORY(lcApp, "quillmoor")

void logMethodTrace(const char* methodName)
{
    qCInfo(lcApp).noquote() << QStringLiteral("\n**************************************\n%1\n**************************************\n")
                                   .arg(QString::fromUtf8(methodName));
}

} // namespace platform
