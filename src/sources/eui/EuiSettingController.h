#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "platform/HttpClient.h"
#include "shell/ui/WindowController.h"

class EuiXml;
class QCheckBox;
class QComboBox;
class QLabel;

namespace platform {
class ProgressOverlay;
}

namespace Ui {
class EuiSettingController;
}

// The EUI settings window: the download line and the edition the EUI tab
// works with (stored as integers under eui::kEuiLineKey and
// eui::kEuiEditionKey and announced with eui::kEuiSettingChangedNotification),
// the latency of the chosen line, and the EUI font package (ticking the box
// installs it into the game's Fonts folder, clearing it moves that folder to
// the add-on trash; the box then shows whether the folder is there). It
// works from the description the tab holds and is the progress receiver of
// the font package's download, which is unpacked off the main thread.
//
// Main thread only, except the ping and the font package's unpacking, which
// run on threads of their own and report back only while the controller
// exists.
class EuiSettingController : public WindowController, public platform::ProgressReceiver {
    Q_OBJECT
public:
    EuiSettingController(std::shared_ptr<EuiXml> xml, QObject* parent = nullptr);
    ~EuiSettingController() override;

    // Makes the controller for the description (owned by the sender when it
    // is given), shows its window and returns it. Later showings go through
    // showWindow(), which neither pings nor looks at the Fonts folder again.
    static EuiSettingController* showWithEuixml(std::shared_ptr<EuiXml> xml, QObject* sender);

    // The layout's parts (loading the window when needed). view() carries
    // the window's overlays.
    QComboBox* line();
    QComboBox* edition();
    QLabel* ping();
    QCheckBox* btnFonts();
    QWidget* view();
    const std::shared_ptr<EuiXml>& xml() const { return m_xml; }

    // Action of both lists: stores the sender's selected index (-1 when none
    // is selected), tests the line again when the line changed, then writes
    // the defaults out and posts the notice (for any sender).
    void onBtnAction(QObject* sender);
    // Action of the font box: installs when it is now on, removes when off.
    void onBtnFontAction(QObject* sender);

    // The EUI cache folder (eui::cacheFolder()).
    static QString tempPath();
    // The line list's line base; nothing for no line 0 to 3 or no server.
    std::optional<QString> currentServer();
    // The line base followed by the edition list's folder; nothing without a
    // line base.
    std::optional<QString> currentUrl();
    // The line base followed by the font package's path; nothing without either.
    std::optional<QString> curFontUrl();

    // The host of currentUrl(); nothing for a line without a server.
    std::optional<QString> currentHost();

    // Shows "检测中..." over a busy overlay and tests the chosen line; a
    // line without a host shows "不通" at once and starts no test.
    void pingInBackground();
    // Pings the host of currentUrl() on a new thread and hands the seconds
    // (negative: unreachable) to the block on the main thread, unless the
    // controller is gone by then. Without a host the block gets -1 at once.
    void pingCurrentLine(std::function<void(double seconds)> block);
    // The display step of a test: hides the overlays, then showPingFigure.
    void showPingResult(double seconds);
    // The figure in ms (or "不通" for a negative result) coloured by its size.
    void showPingFigure(double seconds);
    // The box on exactly when something is at the game's Fonts path.
    void checkFont();

    // Progress receiver of the font download: the value over the maximum
    // goes to the overlay shown on view(), when there is one.
    void setMaxValue(double maxValue) override;
    void setDoubleValue(double value) override;

    // The font download's completion: a failed download ends the install;
    // otherwise the package is unpacked and the font copied on a thread of
    // their own, and the outcome is shown here.
    void fontDownloadEnded(const platform::HttpRequestPtr& request, bool success,
                           QPointer<platform::ProgressOverlay> overlay, const QString& archive);

    // The nine names the font is installed under, in order.
    static const QStringList& fontFileNames();
    // The font package's name in the EUI cache folder.
    static QString fontPackageName();

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    void installFonts();
    // The box enabled again and set from the Fonts folder, then the tip.
    void fontInstallEnded(const QString& tip);
    void removeFonts();

    std::shared_ptr<EuiXml> m_xml;
    std::unique_ptr<Ui::EuiSettingController> m_ui;
    double m_maxProgress = 0.0;
};
