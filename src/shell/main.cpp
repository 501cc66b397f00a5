#include <QApplication>
#include <QLabel>

#include <clocale>
#include <curl/curl.h>

#include "platform/MainThread.h"

int main(int argc, char** argv)
{
    // libarchive needs a UTF-8 character type or it drops non-ASCII names.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "en_US.UTF-8");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int rc = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Quillmoor"));
        QLabel placeholder(QStringLiteral("Quillmoor"));
        placeholder.resize(480, 320);
        placeholder.show();
        rc = app.exec();
        platform::beginShutdown();
    }
    curl_global_cleanup();
    return rc;
}
