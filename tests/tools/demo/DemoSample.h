#pragma once

// The demo's sample: one service on 127.0.0.1 that stands in for all four
// add-on sources and the self-update manifest, and a game folder whose
// add-ons are in mixed states for each source. Test tooling: every document
// and archive is made here with the tests' own builders, nothing is
// committed as a binary. Used by the sample service of scripts/demo.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {
class TestHttpServer;
}

namespace demo {

// How a listed file lies in the sample game folder before any update.
enum class Installed {
    Same,     // as listed
    Older,    // another content (an older version)
    Missing,  // not there
};

struct DemoFile {
    QString path;        // below the add-on's folder, "/" separated
    QByteArray content;  // what the service lists and delivers
    Installed installed = Installed::Same;
};

// One add-on of a file-list source (WowBox, BigFoot, EUI).
struct DemoAddOn {
    QString folder;    // its folder below AddOns
    QString title;
    QString author;
    QString descript;  // WowBox: with colour codes
    QList<DemoFile> files;
    bool ignored = false;  // on the demo's ignore list
};

// What the screenshot tour installs and removes from rows, by the rows'
// names, and the folders that the check afterwards looks at.
inline constexpr const char* kEuiTourAddOn = "RaidLedger";  // an optional EUI add-on, installed
inline constexpr const char* kMoguTourName = "OmniCC 冷却计时";  // installed
inline constexpr const char* kMoguTourFolder = "OmniCC";
inline constexpr const char* kMoguTourRemovalName = "Bagnon 背包整合";  // removed
inline constexpr const char* kMoguTourRemovalFolder = "Bagnon";

struct ServiceOptions {
    // How long each reply takes, spread over the pieces of its body, so that
    // a person sees the bars move and the status texts change. The program
    // shows a download's progress at most five times a second: a reply must
    // take well over 0.2 s for its bar to be seen part full.
    int delayMs = 600;
    // Publish a build newer than any real one, so the update window opens.
    bool newerRelease = false;
};

// Serves every document and archive of the sample until stopped.
class SampleService {
public:
    explicit SampleService(const ServiceOptions& options);
    ~SampleService();
    SampleService(const SampleService&) = delete;
    SampleService& operator=(const SampleService&) = delete;

    // Builds every document and archive and serves them. False (with the
    // reason in `error`) when an archive could not be made.
    bool start(QString* error);
    // The configuration file that points every part of the program at this
    // service: the keys of config.json with their addresses.
    QJsonObject configuration() const;
    QString baseUrl() const;
    void stop();

private:
    struct Pace;
    void serve(const QString& path, const QByteArray& body, const QByteArray& contentType);
    bool serveWowBox(QString* error);
    bool serveBigFoot(QString* error);
    bool serveEui(QString* error);
    void serveMogu();
    void serveShell();

    ServiceOptions m_options;
    std::shared_ptr<Pace> m_pace;
    std::unique_ptr<testsupport::TestHttpServer> m_server;
};

// Lays out the sample game folder: both game markers (macOS and Windows
// builds), and below Interface/AddOns every source's add-ons in their
// states, the EUI incompatible add-on, an installed optional EUI add-on and
// the installed Mogu add-ons.
bool writeGameFolder(const QString& gameFolder, QString* error);

// The folder names the demo starts with on the ignore list.
QStringList ignoredFolders();

// What differs in the AddOns folder (and the add-on trash beside it) from
// the state every tab's update and the tour's installs and removal should
// leave, and whether the fonts folder holds the font package: empty when all
// is as it should be.
QStringList differencesAfterTour(const QString& addonsFolder, const QString& trashFolder, const QString& fontsFolder);

} // namespace demo
