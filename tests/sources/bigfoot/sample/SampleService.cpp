// The sample BigFoot update server of scripts/demo: serves the demo's zipped
// file list and downloads on 127.0.0.1 and lays out a sample game folder.
//
//   bigfoot_sample_service <game folder>
//
// Prints "BASE_URL=http://127.0.0.1:<port>/BigFoot/" once it serves, then
// serves until it is terminated (SIGTERM, SIGINT or SIGHUP).
#include <QCoreApplication>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "sample/BigFootSample.h"
#include "support/TestHttpServer.h"

int main(int argc, char** argv)
{
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "en_US.UTF-8");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bigfoot_sample_service <game folder>\n");
        return 2;
    }
    if (!bigfootsample::writeDemoGameFolder(args.at(1))) {
        std::fprintf(stderr, "bigfoot_sample_service: cannot write the game folder %s\n", qPrintable(args.at(1)));
        return 1;
    }
    // Blocked before the server's thread starts, so only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    testsupport::TestHttpServer server;
    if (!bigfootsample::serve(server, bigfootsample::demoAddOns())) {
        std::fprintf(stderr, "bigfoot_sample_service: cannot build the sample archives\n");
        return 1;
    }
    std::printf("BASE_URL=%s\n", qPrintable(server.url(QString::fromLatin1(bigfootsample::kBasePath))));
    std::fflush(stdout);
    // Serves on its own thread; this one waits to be told to stop.
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
