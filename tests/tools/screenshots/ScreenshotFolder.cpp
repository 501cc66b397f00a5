#include "ScreenshotFolder.h"

#include <QDir>

#include <cstdio>

#include "support/PrivateHome.h"

namespace {

// The tabs clear and fill caches: a home of its own keeps them apart from
// the user's and from the tests'.
[[maybe_unused]] ::testing::Environment* const g_home = testsupport::installPrivateHome();

} // namespace

namespace screenshots {

QString folder()
{
    static const QString path = [] {
        QString dir = qEnvironmentVariable("QM_SCREENSHOT_DIR");
        if (dir.isEmpty())
            dir = QStringLiteral("screenshots");
        dir = QDir(dir).absolutePath();
        QDir().mkpath(dir);
        std::printf("pictures in %s\n", qPrintable(QDir::toNativeSeparators(dir)));
        return dir;
    }();
    return path;
}

} // namespace screenshots
