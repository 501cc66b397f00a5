#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

#include "shell/ui/WindowController.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace Ui {
class PreferencesController;
}

// The preferences window: the game folder (chosen with the folder panel and
// checked by checkPath), the downloads an update run keeps going at once, and
// the size of the download cache with a button that clears it.
class PreferencesController : public WindowController {
    Q_OBJECT
public:
    explicit PreferencesController(QObject* parent = nullptr);
    ~PreferencesController() override;

    // The layout's controls (loading the window when needed).
    QComboBox* maxConcurrentCount();
    QLineEdit* wowPath();
    QPushButton* btnClearCache();
    QPushButton* btnBrowse();

    // The cache size as shown ("%.2fMB"); shows in the window as it is set.
    QString cacheSize() const { return m_cacheSize; }
    void setCacheSize(const QString& text);

    // Stores 5 x (selected index + 1) as the download concurrency.
    void onMaxConcurrentCountAction(QObject* sender);
    // Either button; the sender tells which.
    void onBtnAction(QObject* sender);
    // Validates a chosen game folder and takes it.
    void checkPath(const std::optional<QString>& path);

    // "%.2fMB" of the bytes, through 32-bit floating point.
    static QString cacheSizeText(qint64 bytes);
    // The size text of everything below the cache folder.
    static QString currentCacheSizeText();
    // The pop-up index of a stored count: n / 5 - 1 for n above 0, else 0
    // (-1, no item, for 1 to 4).
    static int popUpIndexForCount(qint64 count);

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    void clearCache();

    std::unique_ptr<Ui::PreferencesController> m_ui;
    QString m_cacheSize;
    // Read by a clearing's background thread: false once the controller is gone.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
