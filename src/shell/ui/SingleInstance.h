#pragma once

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace shell {

// One running program per settings store, so one per user: two programs on
// one store would overwrite each other's settings. The first start holds a
// lock file and listens on a local socket beside it; a later start finds the
// lock held, asks the running program to show its window again (where there
// is no dock to click, starting the program again is how it comes back) and
// ends. A killed program leaves its lock and socket behind: the lock names a
// process that no longer runs, so the next start takes it over and replaces
// the socket.
//
// The lock and the socket live in the user's runtime folder (private to the
// user), named after a hash of the settings store's path.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,     // this program runs alone and listens for later starts
        Secondary,   // another one runs and has been asked to show its window
        Unanswered,  // another one holds the lock but did not answer
        Alone,       // no lock could be made: runs without the check
    };

    // `storePath` names the settings store; `directory` holds the lock and
    // the socket (empty: the user's runtime folder).
    explicit SingleInstance(const QString& storePath, const QString& directory = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides the role; call once, before the event loop runs. A secondary
    // start waits up to `answerMs` for the running program's answer.
    Role start(int answerMs = 3000);

    QString lockPath() const { return m_base + QStringLiteral(".lock"); }
    QString socketPath() const { return m_base + QStringLiteral(".socket"); }

signals:
    // A later start asked for the window (main thread, from the event loop:
    // never inside a socket's handler, so a handler may run a nested loop).
    void activationRequested();

private:
    bool listen();
    void serve(QLocalSocket* socket);
    bool askRunningProgram(int answerMs);

    QString m_base;
    std::unique_ptr<QLockFile> m_lock;
    QPointer<QLocalServer> m_server;
};

} // namespace shell
