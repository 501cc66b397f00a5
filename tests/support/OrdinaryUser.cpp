/*
 * Forks a child that gives up root if it has it, runs the caller's function there and sends the
 * resulting text back through a pipe. The parent looks up the user and hands over the folder
 * before the fork, then reads the pipe to its end and reaps the child. Failures on either side of
 * the fork come back as text too, so an empty result means success.
 */
#include "support/OrdinaryUser.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// In the child: become the ordinary user, then run the work. Never returns.
[[noreturn]] void runChild(int out, bool drop, uid_t uid, gid_t gid, const QByteArray& folder,
                           const std::function<QString()>& work)
{
    QString result;
    // Groups go before the user: once setuid has dropped root, the process may no longer change
    // them.
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
        result = QStringLiteral("could not become the user nobody: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    else if (::getuid() == 0 || ::geteuid() == 0)
        result = QStringLiteral("the child still runs as root");
    else if (::access(folder.constData(), R_OK | W_OK | X_OK) != 0)
        result = QStringLiteral("the child cannot use %1: %2")
                     .arg(QFile::decodeName(folder), QString::fromLocal8Bit(std::strerror(errno)));
    else {
        // An exception leaving here would unwind into the child's copy of the caller, which would
        // carry on as a second test program.
        try {
            result = work();
        } catch (...) {
            result = QStringLiteral("the work threw");
        }
    }
    // After this, _exit skips the exit handlers and the stdio buffers copied from the parent.
    writeAll(out, result.toUtf8());
    ::close(out);
    ::_exit(0);
}

} // namespace

QString runAsOrdinaryUser(const QString& folder, const std::function<QString()>& work)
{
    const QByteArray native = QFile::encodeName(folder);
    const bool drop = ::geteuid() == 0;
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (drop) {
        // Looked up here: the child of a program with threads calls as little as it can.
        if (const struct passwd* pw = ::getpwnam("nobody")) {
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
        if (::chown(native.constData(), uid, gid) != 0)
            return QStringLiteral("could not hand %1 to nobody: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return QStringLiteral("could not fork");
    }
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], drop, uid, gid, native, work);
    }
    ::close(fds[1]);
    // Reading comes before waitpid, since a child with more text than the pipe holds blocks until
    // someone reads. End of file arrives only because the parent closed its own write end.
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the child ended abnormally (status %1): %2").arg(status).arg(QString::fromUtf8(bytes));
    return QString::fromUtf8(bytes);
}

} // namespace testsupport
