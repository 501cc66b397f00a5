#include "shell/ui/SingleInstance.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace shell {

namespace {

// What a later start sends, and what the running program answers once it
// has taken the request.
const QByteArray kShowRequest = "show\n";
const QByteArray kShowAnswer = "ok\n";
// A connection that says nothing sensible within this time is dropped.
constexpr int kConnectionLifeMs = 5000;

QString folderFor(const QString& directory)
{
    if (!directory.isEmpty())
        return directory;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

} // namespace

SingleInstance::SingleInstance(const QString& storePath, const QString& directory, QObject* parent)
    : QObject(parent)
{
    // Short, so the socket's path stays within the system's limit (about 100 bytes).
    const QByteArray hash = QCryptographicHash::hash(QFileInfo(storePath).absoluteFilePath().toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    m_base = QDir(folderFor(directory)).filePath(QStringLiteral("Quillmoor-") + QString::fromLatin1(hash));
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();  // removes the socket file
    if (m_lock)
        m_lock->unlock();
}

SingleInstance::Role SingleInstance::start(int answerMs)
{
    if (m_lock)
        return m_server ? Role::Primary : Role::Alone;
    QDir().mkpath(QFileInfo(m_base).absolutePath());
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Held for the whole run: never stale by age, only when its process is gone.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return listen() ? Role::Primary : Role::Alone;
    if (m_lock->error() != QLockFile::LockFailedError) {
        QM_LOG() << QStringLiteral("single instance: cannot make the lock %1; running without the check").arg(lockPath());
        return Role::Alone;
    }
    return askRunningProgram(answerMs) ? Role::Secondary : Role::Unanswered;
}

bool SingleInstance::listen()
{
    // We hold the lock, so a socket file left here belongs to a program that
    // is gone.
    QLocalServer::removeServer(socketPath());
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        QM_LOG() << QStringLiteral("single instance: cannot listen on %1: %2").arg(socketPath(), server->errorString());
        delete server;
        return false;
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* socket)
{
    socket->setParent(this);
    QTimer::singleShot(kConnectionLifeMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            // Only one short line is ever sent.
            if (socket->bytesAvailable() > kShowRequest.size())
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kShowRequest.size() + 1);
        if (line != kShowRequest) {
            socket->abort();
            return;
        }
        socket->write(kShowAnswer);
        socket->disconnectFromServer();
        // Handed on from the event loop, not from inside the socket's own
        // handler: the re-open may run a modal alert, whose loop sees the
        // connection close and deletes the socket under this very call.
        QMetaObject::invokeMethod(this, &SingleInstance::activationRequested, Qt::QueuedConnection);
    });
}

bool SingleInstance::askRunningProgram(int answerMs)
{
    // The running program listens right after taking the lock: a start in
    // that moment finds no socket yet, so keep trying until the deadline.
    const QDeadlineTimer deadline(answerMs);
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(kShowRequest);
            QByteArray answer;
            while (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
                answer += socket.readAll();
                if (answer.startsWith(kShowAnswer))
                    return true;
                if (answer.size() > kShowAnswer.size() || deadline.hasExpired())
                    break;
            }
            return false;
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace shell
