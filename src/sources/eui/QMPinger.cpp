#include "sources/eui/QMPinger.h"

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QStringView>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Log.h"

#if defined(__APPLE__)
#include <crt_externs.h>
#define QM_ENVIRON (*_NSGetEnviron())
#else
extern char** environ;
#define QM_ENVIRON environ
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_toolMutex;
std::optional<QString> g_toolOverride;
double g_waitLimit = 30.0;

bool isRunnable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

struct ToolRun {
    bool started = false;
    bool killed = false;    // did not end within the wait limit
    bool exited = false;    // ended by exit() rather than a signal
    int exitStatus = 0;
    QByteArray output;
};

// The environment of the child: ours, with a C locale so the figures of the
// summary always use a decimal point.
std::vector<QByteArray> childEnvironment()
{
    std::vector<QByteArray> env;
    for (char** e = QM_ENVIRON; e && *e; ++e) {
        const QByteArray entry(*e);
        if (entry.startsWith("LC_ALL=") || entry.startsWith("LC_NUMERIC=") || entry.startsWith("LANG="))
            continue;
        env.push_back(entry);
    }
    env.push_back("LC_ALL=C");
    return env;
}

void readAvailable(int fd, QByteArray& into, bool& eof)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        if (n == 0)
            eof = true;
        else if (errno == EINTR)
            continue;
        return;  // EAGAIN: nothing more for now
    }
}

// Runs the tool with standard output into a pipe (standard input and error
// stay ours), reading as it writes so a long output never blocks it, until it
// has exited; kills its process group when it outlives the limit.
ToolRun runTool(const QString& tool, const QStringList& arguments, double limitSeconds)
{
    ToolRun run;
    int fds[2];
    if (::pipe(fds) != 0)
        return run;
    for (int fd : fds)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);

    const QByteArray toolPath = QFile::encodeName(tool);
    std::vector<QByteArray> argStore{toolPath};
    for (const QString& a : arguments)
        argStore.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore = childEnvironment();
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a tool that outlives the limit goes with
    // whatever it started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, toolPath.constData(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return run;
    }
    run.started = true;

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limitSeconds > 0 ? limitSeconds : 0));
    bool eof = false;
    int status = 0;
    bool reaped = false;
    while (!reaped) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            reaped = true;
            break;
        }
        if (w < 0 && errno != EINTR)
            break;
        const auto now = Clock::now();
        if (now >= deadline) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            run.killed = true;
            break;
        }
        if (eof) {
            // Output closed but not yet exited: look again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fds[0], POLLIN, 0};
        ::poll(&p, 1, int(std::min<long long>(left + 1, 20)));
        readAvailable(fds[0], run.output, eof);
    }
    if (!run.killed) {
        // The tool has ended: what it wrote is in the pipe. A child it left
        // behind may hold the pipe open, so take only what is there.
        readAvailable(fds[0], run.output, eof);
        if (reaped && WIFEXITED(status)) {
            run.exited = true;
            run.exitStatus = WEXITSTATUS(status);
        }
    }
    ::close(fds[0]);
    return run;
}

// The leading decimal number of the piece ("24.146ms" gives 24.146), as a
// 32-bit float; 0 when the piece does not begin with a digit or a point
// followed by one.
float leadingNumber(QStringView piece)
{
    qsizetype end = 0;
    qsizetype digits = 0;
    while (end < piece.size() && piece[end].isDigit() && piece[end].unicode() < 128) {
        ++end;
        ++digits;
    }
    if (end < piece.size() && piece[end] == QLatin1Char('.')) {
        qsizetype frac = end + 1;
        while (frac < piece.size() && piece[frac].isDigit() && piece[frac].unicode() < 128) {
            ++frac;
            ++digits;
        }
        end = frac;
    }
    if (digits == 0)
        return 0.0f;
    bool ok = false;
    const float value = QLocale::c().toFloat(piece.left(end), &ok);
    return ok ? value : 0.0f;
}

} // namespace

std::shared_ptr<QMPinger> QMPinger::pingerWithHost(const std::optional<QString>& host)
{
    return std::make_shared<QMPinger>(host);
}

QMPinger::QMPinger(const std::optional<QString>& host) : m_host(host)
{
    setup();
}

QMPinger::~QMPinger() = default;

void QMPinger::setup() {}

std::optional<QString> QMPinger::host() const
{
    std::lock_guard lock(m_mutex);
    return m_host;
}

void QMPinger::setHost(const std::optional<QString>& host)
{
    std::lock_guard lock(m_mutex);
    m_host = host;
}

std::optional<QString> QMPinger::defaultToolPath()
{
    for (const char* candidate : {"/sbin/ping", "/bin/ping", "/usr/bin/ping"}) {
        const QString path = QString::fromLatin1(candidate);
        if (isRunnable(path))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> QMPinger::toolPath()
{
    {
        std::lock_guard lock(g_toolMutex);
        if (g_toolOverride)
            return g_toolOverride;
    }
    return defaultToolPath();
}

void QMPinger::setToolPathOverride(const std::optional<QString>& path)
{
    std::lock_guard lock(g_toolMutex);
    g_toolOverride = path;
}

double QMPinger::waitLimitSeconds()
{
    std::lock_guard lock(g_toolMutex);
    return g_waitLimit;
}

void QMPinger::setWaitLimitSeconds(double seconds)
{
    std::lock_guard lock(g_toolMutex);
    g_waitLimit = seconds;
}

QStringList QMPinger::argumentsForHost(const std::optional<QString>& host)
{
    QStringList args;
#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
    // BSD tools stop at the first reply with -o; Linux's has no such option
    // and stops after the one request of -c 1 anyway.
    args << QStringLiteral("-o");
#endif
    args << QStringLiteral("-c") << QStringLiteral("1") << QStringLiteral("-q");
    if (host)
        args << QStringLiteral("--") << *host;
    return args;
}

bool QMPinger::isAcceptableHost(const QString& host)
{
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '.' || u == ':';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<double> QMPinger::roundTripFromOutput(const QString& output)
{
    const auto lines = QStringView(output).split(QLatin1Char('\n'));
    for (QStringView line : lines) {
        if (!line.startsWith(QLatin1String("round-trip")) && !line.startsWith(QLatin1String("rtt")))
            continue;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        qsizetype start = 0;
        for (qsizetype i = 0; i <= line.size(); ++i) {
            if (i < line.size() && line[i] != QLatin1Char('/') && line[i] != QLatin1Char(' '))
                continue;
            const float value = leadingNumber(line.mid(start, i - start));
            if (value != 0.0f)
                return double(value) / 1000.0;
            start = i + 1;
        }
        return std::nullopt;  // only the first summary line counts
    }
    return std::nullopt;
}

double QMPinger::pingOnce()
{
    const auto start = Clock::now();
    const std::optional<QString> target = host();
    if (target && !isAcceptableHost(*target)) {
        QM_LOG() << QStringLiteral("ping: the host is no plain host name or address, not pinged");
        return -1;
    }
    const std::optional<QString> tool = toolPath();
    if (!tool)
        return -1;

    const ToolRun run = runTool(*tool, argumentsForHost(target), waitLimitSeconds());
    if (!run.started)
        return -1;
    if (run.killed) {
        QM_LOG() << QStringLiteral("ping: no end after %1 s, stopped").arg(waitLimitSeconds());
        return -1;
    }
    if (!run.exited || run.exitStatus != 0) {
        QM_LOG() << QStringLiteral("infinity: %1").arg(run.exited ? run.exitStatus : -1);
        return -1;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return roundTripFromOutput(QString::fromUtf8(run.output)).value_or(elapsed);
}
