/*
 * Runs an httplib server on its own thread and answers from a table of routes that a test can
 * change while it runs. Each request passes through answer(), which logs it, finds its route, then
 * calls the custom handler or plays the scripted reply: hold, delay, headers, and a body that may
 * trickle, stall or break off. Routes, logs, counters and the stop flag are guarded by m_mutex,
 * and waits sleep on m_changed. Socket options must be set before binding, and stop() raises the
 * flag and wakes the waits before it joins the thread.
 */
#include "support/TestHttpServer.h"

#include <httplib.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace testsupport {

// Shared between the table and the requests using it, so a request in progress keeps its route
// when serve() or handle() replaces it. Only attempts changes after the route is published, under
// m_mutex; a replacement starts again at 0.
struct TestHttpServer::Route {
    QByteArray body;
    ServeOptions options;
    Handler handler;
    int attempts = 0;
};

namespace {

std::string key(const QString& path)
{
    return path.toStdString();
}

// A stall or hold never outlasts this, so a forgotten release cannot hang CI.
constexpr int kMaxWaitMs = 30000;

// Connections waiting to be accepted before the kernel drops new ones.
constexpr int kBacklog = 1024;

} // namespace

QByteArray gzipCompress(const QByteArray& data)
{
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of the zlib
    // ones.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    QByteArray out;
    // deflateBound() gives the worst-case size, so one deflate() call with Z_FINISH can take all
    // the input and reach the end of the stream. The buffer is cut to the real length afterwards.
    out.resize(qsizetype(deflateBound(&zs, uLong(data.size())) + 32));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(qsizetype(zs.total_out));
    return out;
}

TestHttpServer::TestHttpServer(const ServerOptions& options) : m_server(std::make_unique<httplib::Server>())
{
    // Enough threads for wide queues that hold every request at once.
    const size_t threads = size_t(std::max(1, options.threads));
    // httplib owns the pool returned here. At least one thread is made even when the option is
    // zero or negative.
    m_server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    if (options.keepAlive) {
        m_server->set_keep_alive_max_count(1000000);
        m_server->set_keep_alive_timeout(1);  // stop() waits for idle connections this long
    } else {
        // One request per connection: a connection idling in keep-alive would
        // hold up stop() for seconds.
        m_server->set_keep_alive_max_count(1);
    }
    // Headers and body go out in separate writes: without this, a kept-alive
    // connection waits for the client's delayed acknowledgement each time.
    m_server->set_tcp_nodelay(true);
    // The listening socket, to widen its backlog below.
    int listening = -1;
    // This callback replaces httplib's default one, so it has to apply the default options itself.
    // It runs during the bind below.
    m_server->set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = int(sock);
    });
    auto route = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    // One pattern takes every path; answer() does the route lookup, so routes can be added after
    // the server has started.
    m_server->Get(".*", route);
    m_server->Post(".*", route);
    m_server->Put(".*", route);
    m_server->Delete(".*", route);
    m_server->Options(".*", route);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("TestHttpServer: no port on 127.0.0.1");
    // The shared cpp-httplib build listens with a backlog of 5: a wide queue
    // overflows it, and each overflow costs the client a one-second SYN
    // retransmit. Listening again on the bound socket widens it.
    if (listening < 0 || ::listen(listening, kBacklog) != 0)
        throw std::runtime_error("TestHttpServer: cannot widen the listen backlog");
    // The callback above refers to a local variable, so it must not stay installed once the
    // constructor returns.
    m_server->set_socket_options(httplib::default_socket_options);
    // Binding is already done, so the port is known before the thread starts. The loop below gives
    // the server up to about a second (500 waits of 2 ms) to report that it is running.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    for (int i = 0; i < 500 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TestHttpServer::~TestHttpServer()
{
    stop();
}

void TestHttpServer::stop()
{
    {
        // The lock covers only the flag: request threads need the same mutex to finish, so holding
        // it across the join would deadlock. A call after a completed stop returns here, which
        // lets the destructor follow an explicit stop().
        std::lock_guard lock(m_mutex);
        if (m_stopping && !m_thread.joinable())
            return;
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void TestHttpServer::serve(const QString& path, const QByteArray& body, const ServeOptions& options)
{
    auto route = std::make_shared<Route>();
    route->body = body;
    route->options = options;
    std::lock_guard lock(m_mutex);
    m_routes[key(path)] = route;
}

void TestHttpServer::handle(const QString& path, Handler handler)
{
    auto route = std::make_shared<Route>();
    route->handler = std::move(handler);
    std::lock_guard lock(m_mutex);
    m_routes[key(path)] = route;
}

QString TestHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString TestHttpServer::url(const QString& path) const
{
    return baseUrl() + path;
}

int TestHttpServer::requestCount(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_log.find(key(path));
    return it == m_log.end() ? 0 : int(it->second.size());
}

QList<LoggedRequest> TestHttpServer::requests(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_log.find(key(path));
    return it == m_log.end() ? QList<LoggedRequest>() : it->second;
}

int TestHttpServer::heldCount(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_held.find(key(path));
    return it == m_held.end() ? 0 : it->second;
}

int TestHttpServer::activeCount(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_active.find(key(path));
    return it == m_active.end() ? 0 : it->second;
}

bool TestHttpServer::waitForHeld(const QString& path, int count, int timeoutMs) const
{
    // The mutex is released while waiting, so requests can enter their hold. The result is false
    // if the count is not reached in time.
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = m_held.find(key(path));
        return it != m_held.end() && it->second >= count;
    });
}

void TestHttpServer::release(const QString& path, int count)
{
    {
        std::lock_guard lock(m_mutex);
        // Tokens add up and are kept for later requests: after a release of 2, two of three
        // requests pass and the third waits. A negative count opens the path for good.
        if (count < 0)
            m_releasedAll[key(path)] = true;
        else
            m_releaseTokens[key(path)] += count;
    }
    m_changed.notify_all();
}

// Waits until the path is released (taking one token when `consume`), the
// server stops or maxMs pass. True when released.
bool TestHttpServer::waitReleased(const std::string& path, bool consume, int maxMs)
{
    std::unique_lock lock(m_mutex);
    const bool released = m_changed.wait_for(lock, std::chrono::milliseconds(maxMs), [&] {
        return m_stopping || m_releasedAll[path] || m_releaseTokens[path] > 0;
    });
    // The token is taken under the lock that saw it, so two waiters cannot spend the same one. An
    // open path costs no token, and a stopping server counts as not released.
    if (released && !m_stopping && !m_releasedAll[path] && consume)
        --m_releaseTokens[path];
    return released && !m_stopping;
}

void TestHttpServer::answer(const httplib::Request& req, httplib::Response& res)
{
    const std::string path = req.path;
    std::shared_ptr<Route> route;
    int attempt = 0;
    {
        // Logging comes before any hold or delay, so requestCount() already includes requests that
        // are still waiting. The attempt number is copied under the same lock, starting at 1, so
        // simultaneous requests get different numbers.
        std::lock_guard lock(m_mutex);
        LoggedRequest logged;
        logged.method = QByteArray::fromStdString(req.method);
        logged.path = QByteArray::fromStdString(req.path);
        const auto q = req.target.find('?');
        if (q != std::string::npos)
            logged.query = QByteArray::fromStdString(req.target.substr(q + 1));
        for (const auto& [name, value] : req.headers)
            logged.headers.insert(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
        logged.body = QByteArray::fromStdString(req.body);
        m_log[path].append(logged);
        auto it = m_routes.find(path);
        if (it != m_routes.end()) {
            route = it->second;
            attempt = ++route->attempts;
        }
        ++m_active[path];
    }
    m_changed.notify_all();
    // Lowers the active count on every way out of answer(), including an exception from a custom
    // handler.
    struct ActiveGuard {
        TestHttpServer* self;
        std::string path;
        ~ActiveGuard()
        {
            std::lock_guard lock(self->m_mutex);
            --self->m_active[path];
        }
    } guard{this, path};

    if (!route) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    if (route->handler) {
        route->handler(req, res);
        return;
    }
    const ServeOptions& o = route->options;
    if (o.hold) {
        {
            std::lock_guard lock(m_mutex);
            ++m_held[path];
        }
        // Wakes waitForHeld(), which may be waiting for this request. The reply goes on below
        // whether the wait ended by release, timeout or stop.
        m_changed.notify_all();
        waitReleased(path, true, kMaxWaitMs);
        {
            std::lock_guard lock(m_mutex);
            --m_held[path];
        }
        m_changed.notify_all();
    }
    if (o.delayBeforeHeadersMs > 0) {
        // A wait on the condition instead of a sleep lets stop() cut the delay short; other
        // notifications leave it running.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(o.delayBeforeHeadersMs), [&] { return m_stopping; });
    }

    res.status = o.status;
    for (const auto& [name, value] : o.headers)
        res.set_header(name.toStdString(), value.toStdString());
    const QByteArray sent = o.gzip ? gzipCompress(route->body) : route->body;
    if (o.gzip)
        res.set_header("Content-Encoding", "gzip");
    // With stallAttempts at 2, attempts 1 and 2 stall and the third does not. A stall takes
    // precedence over closeAfterBytes, which applies again once the stalls are used up. Both
    // limits count bytes as sent, so after compression when gzip is on.
    const bool stalls = o.stallAfterBytes && (o.stallAttempts < 0 || attempt <= o.stallAttempts);
    const std::optional<qint64> cut = stalls ? o.stallAfterBytes : o.closeAfterBytes;
    const bool closes = !stalls && o.closeAfterBytes.has_value();
    // httplib calls the provider after answer() has returned, so the body must be owned by the
    // lambda and not by this stack frame.
    auto data = std::make_shared<QByteArray>(sent);

    if (sent.isEmpty() && !cut) {
        res.set_content("", o.contentType.toStdString());
    } else {
        // A fixed-length provider: httplib never compresses these by itself.
        const qint64 piece = o.trickleBytes;
        const int pause = o.trickleEveryMs;
        // httplib calls this repeatedly with the offset reached and the length still to send,
        // until the announced size is out. Returning false abandons the reply and drops the
        // connection.
        res.set_content_provider(
            size_t(sent.size()), o.contentType.toStdString(),
            [this, data, cut, closes, path, piece, pause](size_t offset, size_t length, httplib::DataSink& sink) {
                if (piece > 0) {
                    // The first piece goes out at once; the pause comes before each later one.
                    if (offset > 0) {
                        std::unique_lock lock(m_mutex);
                        if (m_changed.wait_for(lock, std::chrono::milliseconds(pause), [&] { return m_stopping; }))
                            return false;
                    }
                    length = std::min<size_t>(length, size_t(piece));
                }
                // With a cut at 100 and pieces of 40, the calls send 0-40 and 40-80, then the
                // third is trimmed from 120 to 100 and falls through to the close or stall. With
                // pieces of 50, the second ends exactly at 100 and returns true; the next call
                // sends nothing and falls through. A cut at or beyond the body's size has no
                // effect.
                qint64 end = qint64(offset + length);
                if (cut && end > *cut)
                    end = std::max<qint64>(*cut, qint64(offset));
                if (end > qint64(offset) && !sink.write(data->constData() + offset, size_t(end - qint64(offset))))
                    return false;
                if (!cut || end < *cut || qint64(offset + length) <= *cut)
                    return true;
                if (closes)
                    return false;  // the connection goes down mid-body
                // The stall takes no token, leaving it for held requests. A release ends the
                // connection; the remaining bytes are not sent.
                waitReleased(path, false, kMaxWaitMs);
                return false;
            });
    }
    // Setting the body also sets this header, so it can be removed only afterwards.
    if (o.contentType.isEmpty())
        res.headers.erase("Content-Type");
}

} // namespace testsupport
