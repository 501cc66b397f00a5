#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "platform/HttpClient.h"
#include "shell/ui/WindowController.h"

class QAbstractButton;

namespace platform {
class DoubleProgressBar;
}
namespace Ui {
class UpdateWindowController;
}

// The self-update window: the installed and the new version with the release
// note, a button to the download page (onBtnAction) and one to the version
// history (versionHist). Both addresses come from the manifest and open in the
// browser only when they are http or https. It is also the progress receiver
// of a release download, which nothing in the program starts.
class UpdateWindowController : public WindowController, public platform::ProgressReceiver {
    Q_OBJECT
public:
    explicit UpdateWindowController(QObject* parent = nullptr);
    ~UpdateWindowController() override;

    // Fills the fields from the manifest (after cancel()).
    void setData(const QVariantMap& manifest);
    // Stops a running download and resets the progress display.
    void cancel();
    // Opens the download page and closes the window.
    void onBtnAction(QObject* sender);
    // Opens the version history; the window stays.
    void versionHist(QObject* sender);

    // Fields; the texts show in the window's labels as soon as they are set.
    QString curVersion() const { return m_curVersion; }
    void setCurVersion(const QString& text);
    std::optional<QString> lastVersion() const { return m_lastVersion; }
    void setLastVersion(const std::optional<QString>& text);
    std::optional<QString> note() const { return m_note; }
    void setNote(const std::optional<QString>& text);
    QString tip() const { return m_tip; }
    void setTip(const QString& text);
    std::optional<QString> url() const { return m_url; }
    std::optional<QString> hisUrl() const { return m_hisUrl; }
    std::optional<QString> fileName() const { return m_fileName; }
    // Nothing when the file name would not stay inside the cache folder.
    std::optional<QString> savePath() const { return m_savePath; }
    qint64 bytes() const { return m_bytes; }
    platform::HttpRequestPtr request() const { return m_request; }
    // A download of the release reporting here (cancel() stops it).
    void setRequest(const platform::HttpRequestPtr& request);

    platform::DoubleProgressBar* downloadProgress();
    QAbstractButton* btnDown();

    // Download progress receiver.
    void setMaxValue(double maxValue) override;
    void setDoubleValue(double fraction) override;
    void didReceiveBytes(platform::HttpRequest& request, qint64 bytes) override;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    std::unique_ptr<Ui::UpdateWindowController> m_ui;
    QString m_curVersion;
    std::optional<QString> m_lastVersion;
    std::optional<QString> m_note;
    QString m_tip;
    std::optional<QString> m_url;
    std::optional<QString> m_hisUrl;
    std::optional<QString> m_fileName;
    std::optional<QString> m_savePath;
    qint64 m_bytes = 0;
    platform::HttpRequestPtr m_request;
};
