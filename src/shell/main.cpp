#include <QApplication>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <curl/curl.h>

#include "platform/MainThread.h"
#include "shell/Tabs.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"
#include "shell/ui/QuitPolicy.h"
#include "shell/ui/ShellResources.h"
#include "shell/ui/TabRegistry.h"

namespace {

// libarchive needs a UTF-8 character type or it drops non-ASCII names. Set
// after the application object, whose constructor takes the environment's.
void useUtf8CharacterType()
{
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

} // namespace

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int rc = 0;
    {
        QApplication app(argc, argv);
        useUtf8CharacterType();
        QApplication::setApplicationName(QStringLiteral("Quillmoor"));

        QString configError;
        if (!BuildConfig::loadConfigurationFile(BuildConfig::configurationFilePath(), &configError))
            std::fprintf(stderr, "Quillmoor: configuration ignored: %s\n", qPrintable(configError));

        shell::initResources();
        registerApplicationTabs(TabRegistry::shared());

        AppDelegate delegate;
        // The launch may show a modal alert before any window: closing it must
        // not end the program. On macOS the program stays without windows (the
        // dock brings them back); elsewhere closing the last window ends it
        // once launched, after any running work (QuitPolicy).
        app.setQuitOnLastWindowClosed(false);
        shell::QuitPolicy quitPolicy;
        QTimer::singleShot(0, &delegate, [&] {
            delegate.applicationDidFinishLaunching();
#ifndef Q_OS_MACOS
            quitPolicy.watchLastWindowClosed();
#endif
        });
#ifdef Q_OS_MACOS
        // A click on the dock icon arrives as a forced activation; with no
        // window on screen it is the platform's re-open.
        QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                return;
            if (!shell::QuitPolicy::anyWindowShown())
                delegate.applicationShouldHandleReopen(false);
        });
#endif
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                         [&delegate] { delegate.applicationWillTerminate(); });

        rc = app.exec();
        platform::beginShutdown();
    }
    curl_global_cleanup();
    return rc;
}
