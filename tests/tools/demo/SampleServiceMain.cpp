// The sample service of scripts/demo: stands in for every add-on source and
// the self-update manifest on 127.0.0.1, and lays out the demo's game folder,
// configuration and settings store inside a work folder.
//
//   quillmoor_sample_service --work DIR [--delay-ms N] [--newer-release]
//       Writes DIR/World of Warcraft, the configuration file
//       ($QUILLMOOR_CONFIG) and the settings store (below
//       $XDG_CONFIG_HOME); both must lie inside DIR, so nothing of the user's
//       is touched. Prints "BASE_URL=<address>", "GAME=<folder>" and
//       "READY", then serves until SIGTERM, SIGINT or SIGHUP. Each reply
//       takes about N ms (default $QUILLMOOR_DEMO_DELAY_MS, else 600).
//   quillmoor_sample_service --verify
//       Checks the stored game folder after the screenshot tour (every
//       tab's update, its installs and its removal); prints what differs,
//       exits 1 when anything does.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "DemoSample.h"
#include "platform/ArchiveReader.h"
#include "platform/UserDefaults.h"
#include "shell/core/AppDelegate.h"
#include "shell/core/BuildConfig.h"

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "quillmoor_sample_service: %s\n", qPrintable(text));
    return 1;
}

bool inside(const QString& path, const QString& folder)
{
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return p.startsWith(f + QLatin1Char('/'));
}

int verify()
{
    const std::optional<QString> addons = AppDelegate::addonsPath();
    const std::optional<QString> trash = AppDelegate::addOnsTrashPath();
    const std::optional<QString> fonts = AppDelegate::fontsPath();
    if (!addons || !trash || !fonts)
        return fail(QStringLiteral("no game folder is stored in %1").arg(platform::UserDefaults::storePath()));
    const QStringList differences = demo::differencesAfterTour(*addons, *trash, *fonts);
    for (const QString& line : differences)
        std::printf("differs: %s\n", qPrintable(line));
    if (differences.isEmpty())
        std::printf("the game folder holds what the tour's updates, installs and removal should leave\n");
    return differences.isEmpty() ? 0 : 1;
}

int serve(const QString& work, const demo::ServiceOptions& options)
{
    const QString game = QDir(work).filePath(QStringLiteral("World of Warcraft"));
    const QString store = platform::UserDefaults::storePath();
    const QString config = BuildConfig::configurationFilePath();
    if (!inside(store, work) || !inside(config, work))
        return fail(QStringLiteral("the settings store (%1) and the configuration file (%2) must lie inside %3")
                        .arg(store, config, work));
    QString error;
    if (!demo::writeGameFolder(game, &error))
        return fail(error);

    // Blocked before the server's threads start, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    demo::SampleService service(options);
    if (!service.start(&error))
        return fail(error);

    QDir().mkpath(QFileInfo(config).absolutePath());
    QFile file(config);
    const QByteArray json = QJsonDocument(service.configuration()).toJson();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size())
        return fail(QStringLiteral("cannot write %1").arg(config));
    file.close();

    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject(game, AppDelegate::kWowPathKey);
    defaults.setInteger(0, AppDelegate::kTabIndexKey);
    defaults.setObject(QVariant(demo::ignoredFolders()), AppDelegate::kIgnorePluginsKey);
    if (!defaults.synchronize())
        return fail(QStringLiteral("cannot write the settings store %1").arg(store));

    std::printf("BASE_URL=%s\nGAME=%s\nREADY\n", qPrintable(service.baseUrl()), qPrintable(game));
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
    service.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    platform::useUtf8CharacterType();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillmoor"));
    const QStringList args = app.arguments().mid(1);

    if (args == QStringList{QStringLiteral("--verify")})
        return verify();

    QString work;
    demo::ServiceOptions options;
    bool delayOk = true;
    if (qEnvironmentVariableIsSet("QUILLMOOR_DEMO_DELAY_MS"))
        options.delayMs = qEnvironmentVariableIntValue("QUILLMOOR_DEMO_DELAY_MS", &delayOk);
    bool known = true;
    for (qsizetype i = 0; i < args.size() && known; ++i) {
        if (args[i] == QLatin1String("--work") && i + 1 < args.size())
            work = args[++i];
        else if (args[i] == QLatin1String("--delay-ms") && i + 1 < args.size())
            options.delayMs = args[++i].toInt(&delayOk);
        else if (args[i] == QLatin1String("--newer-release"))
            options.newerRelease = true;
        else
            known = false;
    }
    if (!known || work.isEmpty() || !delayOk || options.delayMs < 0) {
        std::fprintf(stderr, "usage: quillmoor_sample_service --work DIR [--delay-ms N] [--newer-release]\n"
                             "       quillmoor_sample_service --verify\n");
        return 2;
    }
    return serve(work, options);
}
