// Entry point of every test executable: an offscreen application, a UTF-8
// character type for libarchive, curl initialised once, a temporary settings
// store, and an orderly shutdown of background jobs at the end.
#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "platform/ArchiveReader.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

int main(int argc, char** argv)
{
    platform::useUtf8CharacterType();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Standard folders (caches, documents) point into a test area, never at the user's.
    QStandardPaths::setTestModeEnabled(true);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = 0;
    {
        QApplication app(argc, argv);
        QTemporaryDir store;
        platform::UserDefaults::setStorePath(store.filePath("defaults.json"));
        rc = RUN_ALL_TESTS();
        platform::beginShutdown();
        platform::UserDefaults::setStorePath(QString());
    }
    curl_global_cleanup();
    return rc;
}
