#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

// Measures how quickly one host answers by running the system's ping tool
// once (one echo request, summary only) and reading the minimum round trip
// from its summary line. pingOnce blocks its thread for as long as the tool
// runs, so callers run it on a thread of their own; each test has its own
// pinger, so several may run at once.
//
// The tool gets an argument list (never a shell line) and the host after
// "--"; a host that is not a plain host name or IP literal is never handed
// to it. The tool's own wait for a reply decides how long a silent host
// costs; a tool that does not end within waitLimitSeconds() is killed.
class QMPinger {
public:
    static std::shared_ptr<QMPinger> pingerWithHost(const std::optional<QString>& host);

    // The host is assigned before setup() runs.
    explicit QMPinger(const std::optional<QString>& host);
    virtual ~QMPinger();
    QMPinger(const QMPinger&) = delete;
    QMPinger& operator=(const QMPinger&) = delete;

    std::optional<QString> host() const;
    void setHost(const std::optional<QString>& host);

    // The host's latency in seconds, or -1 when the test failed (the tool is
    // missing or cannot run, exits with a status other than 0, is killed
    // after the wait limit, or the host is refused).
    double pingOnce();

    // ---- the tool ----
    // "/sbin/ping" when it can be run, else the first of "/bin/ping" and
    // "/usr/bin/ping" that can; nothing when none can.
    static std::optional<QString> defaultToolPath();
    // The tool pingOnce runs: the override when one is set, else the default.
    static std::optional<QString> toolPath();
    // Tests run small scripts in the tool's place; nothing restores the default.
    static void setToolPathOverride(const std::optional<QString>& path);
    // Seconds a tool may run before it is killed (30 unless set).
    static double waitLimitSeconds();
    static void setWaitLimitSeconds(double seconds);

    // What the tool is given: one echo request, summary only (and, where the
    // tool has it, stop at the first reply), then "--" and the host. Without
    // a host the list ends after the options.
    static QStringList argumentsForHost(const std::optional<QString>& host);
    // A host name or IP literal: ASCII letters, digits, "-", "." and ":"
    // only, not empty and not starting with "-".
    static bool isAcceptableHost(const QString& host);
    // The minimum round trip of the tool's summary in seconds: the first
    // line beginning with "round-trip" (BSD and macOS) or "rtt" (Linux) is
    // cut at every "/" and space, and the first piece whose leading decimal
    // number (read as a 32-bit float) is not 0 gives it, divided by 1000.
    // Nothing when there is no such line or every piece reads 0.
    static std::optional<double> roundTripFromOutput(const QString& output);

protected:
    // Called once by the constructor; does nothing.
    virtual void setup();

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_host;
};
