#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

namespace platform {

class HttpQueue;

// The usage-analytics client, started once at launch with the application
// key from the build settings. The program sends it no events; the client
// itself sends one small start-up report (application name, version, build,
// operating system; nothing about the user or the game folder) when it has a
// key of 40 lowercase hexadecimal characters and an http or https endpoint.
// Without either it sends nothing, which is the default of every build and of
// the tests. Its failures are not reported to the program. Main thread.
class Analytics {
public:
    static Analytics& shared();

    // The first call decides; later calls change nothing and return what the
    // first one returned. True when the start-up report was queued.
    bool startWithAppKey(const QString& appKey, const QString& endpoint);
    bool isStarted() const;
    bool isReporting() const;

    static bool isValidAppKey(const QString& appKey);
    // The JSON body of the start-up report.
    static QByteArray startupReport(const QString& appKey);

    // Tests start the client again.
    void resetForTesting();

private:
    Analytics() = default;

    mutable std::mutex m_mutex;
    bool m_started = false;
    bool m_reporting = false;
    std::shared_ptr<HttpQueue> m_queue;
};

} // namespace platform
