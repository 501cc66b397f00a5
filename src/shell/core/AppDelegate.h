#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class FileAttributes;  // src/engine/FileAttributes.h
class MainMenu;  // src/shell/ui/MainMenu.h
class PreferencesController;  // src/shell/ui/PreferencesController.h
class RootWindowController;  // src/shell/ui/RootWindowController.h
class UpdateWindowController;  // src/shell/ui/UpdateWindowController.h

// The shared hub of the application. This header declares both sides of the
// one class: the data side (settings, folders, ignore list, scan slot;
// AppDelegate.cpp, Qt Core only, usable from any thread where noted) and the
// life side (start-up, windows, menu actions; src/shell/ui/AppDelegateLife.cpp,
// linked only into the program and the shell's tests).
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The one instance of the process (the latest one made; nullptr before).
    static AppDelegate* sharedDelegate();

    // Settings keys.
    static const QString kWowPathKey;            // "com.kre.wow_path"
    static const QString kTabIndexKey;           // "com.kre.tab_index"
    static const QString kMaxConcurrentCountKey; // "com.kre.maxConcurrentCount"
    static const QString kIgnorePluginsKey;      // "com.kre.ignorePlugins"
    static const QString kIgnoreChangedNotification;   // "com.kre.notification.ignore_changged"
    static const QString kWowPathChangedNotification;  // "com.kre.notification.wowpath_changed"

    // ---- Folders: no state, any thread. Missing when no game folder is stored.
    // The stored game folder; an absent, empty or blank text counts as none.
    static std::optional<QString> wowPath();
    static QString cachePath();
    static std::optional<QString> addonsPath();
    static std::optional<QString> fontsPath();
    static std::optional<QString> addOnsTrashPath();
    static std::optional<QString> addOnsBackupPath();
    static std::optional<QString> fontsTrashPath();
    // Makes sure the AddOns folder exists as a folder (a link to a folder
    // counts as one; only a plain file in its place is removed).
    static void checkAndMakeAddOnsDir();

    // Downloads at a time of an update run: the stored count when above 0, else 5.
    // Reads only the settings store, so it may run on any thread.
    static unsigned int maxConcurrentDownloadCount();

    // ---- Ignore list: main thread only. A change operation that changed
    // the list saves it and posts "com.kre.notification.ignore_changged";
    // one that changed nothing does neither.
    QStringList ignorePlugins();  // a snapshot, in the order of the list
    bool isPluginIgnore(const QString& name);
    bool isOneOrMoreIgnore(const std::optional<QStringList>& names);
    void addIgnorePlugin(const QString& name);
    void removeIgnorePlugin(const QString& name);
    void addIgnorePlugins(const std::optional<QStringList>& names);
    void removeIgnorePlugins(const std::optional<QStringList>& names);
    void syncIgnorePlugins();

    // ---- The latest scan of the AddOns folder: main thread only. Its type
    // is the scan's FileAttributesMap (engine/FileAttributes.h), spelled out
    // here because the scan sits above this layer.
    using ScanResult = QHash<QString, std::shared_ptr<FileAttributes>>;
    void setLocalPluginFileAttributes(std::optional<ScanResult> attributes);
    const std::optional<ScanResult>& localPluginFileAttributes() const;

    // ---- Life side: declared and defined by the shell (src/shell/ui).
    // Start-up, re-open, termination, the game-folder check and the three menu
    // actions; main thread only. Plain member functions, not slots, so that
    // the core library's meta-object code needs none of them.
    // The launch sequence; main() runs it once the event loop has started.
    void applicationDidFinishLaunching();
    // The platform's re-open (the dock icon clicked); always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // The program was started again while it runs (where there is no dock,
    // that is how it is brought back): the re-open, then the window it shows
    // comes to the front.
    void reopenFromAnotherStart();
    void applicationWillTerminate();
    // True when the stored game folder holds the game (shell::gameMarkers:
    // "World of Warcraft.app", elsewhere than macOS also Wow.exe or
    // WowClassic.exe); shows a modal alert when the folder exists but lacks it.
    bool checkWowPath();
    void showPreferences(QObject* sender);
    // Opens the feedback page; without a web address configured, an alert
    // says so and names the setting.
    void openFeedback(QObject* sender);
    // Silent with no sender (launch); the menu passes its action, and then a
    // check that could not be made (no address configured, no connection, no
    // readable manifest) says so in an alert.
    void checkForUpdates(QObject* sender);

    // Window controllers and the main menu, owned by the delegate (QObject
    // children); nothing until made.
    RootWindowController* rootWindowController() const;
    PreferencesController* preferences() const;
    UpdateWindowController* update() const;
    MainMenu* mainMenu() const;

private:
    void loadMainMenu();
    // `failure`: why no build number could be read (the alert's text).
    void updateCheckFinished(const std::optional<QVariantMap>& manifest, const std::optional<QString>& failure,
                             bool silent);

    QPointer<RootWindowController> m_rootWindowController;
    QPointer<PreferencesController> m_preferences;
    QPointer<UpdateWindowController> m_update;
    QPointer<MainMenu> m_mainMenu;
    // Registered for the request-manager notification from launch to termination.
    QPointer<QObject> m_requestObserver;

private:
    // The list as stored, and its names as a set, so that a look-up per row
    // and a change of tens of thousands of names stay linear.
    struct IgnoreList {
        QStringList order;
        QSet<QString> names;
    };
    IgnoreList& ignoreList();  // the live list, loaded on first use
    std::optional<IgnoreList> m_ignorePlugins;
    std::optional<ScanResult> m_localPluginFileAttributes;
};
