// Entry point of every test executable: an offscreen application, a UTF-8
// character type for libarchive, curl initialised once, a temporary settings
// store, a private temporary folder, and an orderly shutdown of background
// jobs at the end.
#include <QApplication>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/ArchiveReader.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "support/TemporaryDir.h"

namespace {

// The program's own folder below the temporary folder: "t" becomes TMPDIR
// for its tests and the child processes they start, "r" their
// XDG_RUNTIME_DIR (Qt makes one in TMPDIR when none is set), and the settings
// store lies beside them. What the tests leave in "t" is seen at the end,
// and programs run in parallel never see each other's. The names are short:
// local sockets a few folders down must stay within about 100 bytes.
struct PrivateTemporaryFolder {
    static constexpr const char* kRootVariable = "QM_TEST_PRIVATE_ROOT";

    QByteArray root;
    QByteArray tmp;
    // A test program started by another one (a death test's child) shares
    // its parent's folder: the parent checks it and removes it.
    bool nested = false;

    bool make()
    {
        if (const char* inherited = std::getenv(kRootVariable); inherited && *inherited) {
            nested = true;
            root = inherited;
            tmp = root + "/t";
            return true;
        }
        const char* outer = std::getenv("TMPDIR");
        root = QByteArray(outer && *outer ? outer : "/tmp") + "/qmt-XXXXXX";
        if (!::mkdtemp(root.data()))
            return false;
        tmp = root + "/t";
        const QByteArray runtime = root + "/r";
        // Searchable by others: a test's child that drops to another user
        // (support/OrdinaryUser.h) reaches the folder handed to it.
        if (::chmod(root.constData(), 0711) != 0 || ::mkdir(tmp.constData(), 0711) != 0
            || ::chmod(tmp.constData(), 0711) != 0 || ::mkdir(runtime.constData(), 0700) != 0)
            return false;
        ::setenv("TMPDIR", tmp.constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        ::setenv(kRootVariable, root.constData(), 1);
        return true;
    }

    QString storePath() const { return QFile::decodeName(root + "/defaults.json"); }

    // Reports what the tests left in the temporary folder; false when they left anything.
    bool checkEmpty() const
    {
        if (nested)
            return true;
        const QStringList left = testsupport::treeListing(tmp);
        if (left.isEmpty())
            return true;
        std::fprintf(stderr, "FAILED: the tests left in the temporary folder %s:\n", tmp.constData());
        for (const QString& entry : left)
            std::fprintf(stderr, "  %s\n", entry.toLocal8Bit().constData());
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    platform::useUtf8CharacterType();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PrivateTemporaryFolder temporary;
    if (!temporary.make()) {
        std::perror("could not make the private temporary folder");
        return 1;
    }
    // Standard folders (caches, documents) point into a test area, never at the user's.
    QStandardPaths::setTestModeEnabled(true);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = 0;
    {
        QApplication app(argc, argv);
        platform::UserDefaults::setStorePath(temporary.storePath());
        rc = RUN_ALL_TESTS();
        platform::beginShutdown();
        platform::UserDefaults::setStorePath(QString());
    }
    curl_global_cleanup();
    if (!temporary.checkEmpty() && rc == 0)
        rc = 1;
    if (!temporary.nested)
        testsupport::removeTree(temporary.root);
    return rc;
}
