#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <curl/curl.h>
#include <utility>

#include "app/Tabs.h"
#include "platform/ArchiveReader.h"
#include "platform/MainThread.h"
#include "platform/QuitSignals.h"
#include "platform/UserDefaults.h"
#include "platform/ui/QtTranslations.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"
#include "shell/ui/QuitPolicy.h"
#include "shell/ui/ShellResources.h"
#include "shell/ui/SingleInstance.h"
#include "shell/ui/TabRegistry.h"

namespace {

// Leaves before the application's windows exist.
int finish(int rc)
{
    curl_global_cleanup();
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int rc = 0;
    {
        QApplication app(argc, argv);
        platform::quitOnTerminationSignals();
        platform::useUtf8CharacterType();
        QApplication::setApplicationName(QStringLiteral("Quillmoor"));
        // Qt's own dialogs and buttons in the interface's language (English
        // when the translation is not installed).
        platform::installQtTranslations();

        QString configError;
        if (!BuildConfig::loadConfigurationFile(BuildConfig::configurationFilePath(), &configError))
            std::fprintf(stderr, "Quillmoor: configuration ignored: %s\n", qPrintable(configError));

        // One program per settings store: a second start brings the running
        // one's window back and ends.
        shell::SingleInstance instance(platform::UserDefaults::storePath());
        switch (instance.start()) {
        case shell::SingleInstance::Role::Secondary:
            return finish(0);
        case shell::SingleInstance::Role::Unanswered:
            std::fprintf(stderr, "Quillmoor is already running but does not answer (lock %s).\n",
                         qPrintable(QDir::toNativeSeparators(instance.lockPath())));
            return finish(1);
        case shell::SingleInstance::Role::Primary:
        case shell::SingleInstance::Role::Alone:
            break;
        }

        shell::initResources();
        registerApplicationTabs(TabRegistry::shared());

        AppDelegate delegate;
        // The launch may show a modal alert before any window: closing it must
        // not end the program. On macOS the program stays without windows (the
        // dock brings them back); elsewhere closing the last window ends it
        // once launched, after any running work (QuitPolicy).
        app.setQuitOnLastWindowClosed(false);
        shell::QuitPolicy quitPolicy;
        bool launched = false;
        bool reopenPending = false;
        QTimer::singleShot(0, &delegate, [&] {
            delegate.applicationDidFinishLaunching();
            launched = true;
            if (!shell::desktopHasDock())
                quitPolicy.watchLastWindowClosed();
            if (std::exchange(reopenPending, false))
                delegate.reopenFromAnotherStart();
        });
        QObject::connect(&instance, &shell::SingleInstance::activationRequested, &delegate, [&] {
            // A start during the launch (its alert, say) waits for it to end.
            if (!launched) {
                reopenPending = true;
                return;
            }
            delegate.reopenFromAnotherStart();
        });
        if (shell::desktopHasDock()) {
            QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
                if (shell::QuitPolicy::activationReopens(state))
                    delegate.applicationShouldHandleReopen(false);
            });
        }
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                         [&delegate] { delegate.applicationWillTerminate(); });

        rc = app.exec();
        platform::beginShutdown();
    }
    curl_global_cleanup();
    return rc;
}
