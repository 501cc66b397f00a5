#pragma once

// A real HTTP server on 127.0.0.1 with an ephemeral port, for tests:
//
//   testsupport::TestHttpServer server;                 // started, ready
//   server.serve("/a.json", R"({"x":1})", {.contentType = "application/json"});
//   server.serve("/big", bytes, {.stallAfterBytes = 100}); // then nothing
//   server.serve("/held", bytes, {.hold = true});         // waits for release
//   server.serve("/slow", bytes, {.trickleBytes = 10, .trickleEveryMs = 100});
//   request->setUrl(QUrl(server.url("/a.json")));
//   server.waitForHeld("/held", 5);  server.release("/held", 1);
//   server.requestCount("/a.json");  server.requests("/a.json")[0].headers
//
// Unknown paths answer 404 "not found". Bodies go out with a Content-Length
// and are never compressed unless `gzip` is set. Waits inside the server (delay,
// stall, hold) end early when the server stops, so a test never hangs on it.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace testsupport {

struct ServeOptions {
    int status = 200;
    // Sent as the Content-Type header; empty: no Content-Type at all.
    QByteArray contentType = "application/octet-stream";
    // Extra reply headers (e.g. Location for a redirect).
    QList<QPair<QByteArray, QByteArray>> headers = {};
    // Body sent gzip-compressed with "Content-Encoding: gzip".
    bool gzip = false;
    // Wait this long before sending the headers.
    int delayBeforeHeadersMs = 0;
    // Send this many bytes of the (announced) body, then send nothing more
    // until the test releases the path or the server stops.
    std::optional<qint64> stallAfterBytes = {};
    // Only the first N requests of the path stall; -1: every request.
    int stallAttempts = -1;
    // Send this many bytes of the announced body, then close the connection.
    std::optional<qint64> closeAfterBytes = {};
    // Wait before the headers until release(path) lets the request go.
    bool hold = false;
    // Send the body in pieces of this many bytes, one every trickleEveryMs
    // (a server that stays alive but is slow); 0: all at once.
    qint64 trickleBytes = 0;
    int trickleEveryMs = 0;
};

struct ServerOptions {
    // Connections serve many requests (benchmarks); off: one request per
    // connection, so that stop() never waits on an idle connection.
    bool keepAlive = false;
    // Requests answered at once (each takes a thread, and with keep-alive
    // each open connection does).
    int threads = 48;
};

struct LoggedRequest {
    QByteArray method;
    QByteArray path;     // without the query
    QByteArray query;    // raw, without "?"
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

class TestHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit TestHttpServer(const ServerOptions& options = {});
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // What the path answers (any method). Replaces an earlier setting.
    void serve(const QString& path, const QByteArray& body, const ServeOptions& options = {});
    // A handler of one's own for the path (any method).
    void handle(const QString& path, Handler handler);

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path) const;
    QString baseUrl() const;

    int requestCount(const QString& path) const;
    QList<LoggedRequest> requests(const QString& path) const;

    // Held requests: how many wait right now; waiting until `count` do.
    int heldCount(const QString& path) const;
    bool waitForHeld(const QString& path, int count, int timeoutMs = 5000) const;
    // Lets `count` held (or later) requests of the path go; -1: all of them
    // and every later one. Also ends stalls of the path.
    void release(const QString& path, int count = -1);
    // Requests of the path being answered right now.
    int activeCount(const QString& path) const;

    // Stops the server (the destructor does it too).
    void stop();

private:
    struct Route;
    void answer(const httplib::Request& req, httplib::Response& res);
    bool waitReleased(const std::string& path, bool consume, int maxMs);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::map<std::string, std::shared_ptr<Route>> m_routes;
    std::map<std::string, QList<LoggedRequest>> m_log;
    std::map<std::string, int> m_held;
    std::map<std::string, int> m_active;
    std::map<std::string, int> m_releaseTokens;
    std::map<std::string, bool> m_releasedAll;
};

// gzip-compressed bytes (for fixtures).
QByteArray gzipCompress(const QByteArray& data);

} // namespace testsupport
