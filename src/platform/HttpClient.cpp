#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <curl/curl.h>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/MainThread.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using Headers = QList<QPair<QByteArray, QByteArray>>;

constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr long kMaxRedirects = 10;
constexpr size_t kIdleHandles = 64;
// What a download keeps in memory while its temporary file is being made.
constexpr qint64 kBodyBeforeFile = 1024 * 1024;
// A transfer below the speed floor fails only when it also gets less than
// this part of its fair share of what the whole client moves (or when the
// whole client is below the floor): transfers sharing a slow link go on.
constexpr double kFairShareFraction = 0.1;

std::atomic<double> g_defaultTimeOut{60.0};
std::atomic<double> g_speedFloor{1024.0};   // bytes per second...
std::atomic<double> g_speedWindow{60.0};    // ...over this many seconds

FWError makeError(HttpErrorCode code, const QString& text)
{
    return FWError(QString::fromLatin1(kHttpErrorDomain), code,
                   {{QString::fromLatin1(kLocalizedDescriptionKey), text}});
}

std::optional<QByteArray> headerValue(const Headers& headers, const QByteArray& name)
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return std::nullopt;
}

// The charset parameter of a Content-Type value, if any.
std::optional<QByteArray> charsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

// Strict decoding: an unknown codec or any invalid sequence gives nothing.
std::optional<QString> decodeStrictly(const QByteArray& data, const QByteArray& codec)
{
    QStringDecoder decoder(codec.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

namespace detail {

struct HttpResult {
    std::optional<FWError> error;
    bool cancelled = false;
    int status = 0;
    QString statusMessage;
    Headers headers;
    QByteArray data;
    qint64 rawLength = 0;
    bool compressed = false;
    qint64 contentLength = -1;
    qint64 bytesRead = 0;
    QUrl effectiveUrl;
};

struct HttpProgress {
    qint64 received = 0;
    qint64 total = -1;
    qint64 delta = 0;
    bool reset = false;     // a retry threw the bytes so far away
    bool finalSuccess = false;
};

// The client's hand-over of results to the request on the main thread.
struct HttpAccess {
    static void applyResult(HttpRequest& r, HttpResult&& result) { r.applyResult(std::move(result)); }
    static void applyProgress(HttpRequest& r, const HttpProgress& p) { r.applyProgress(p); }
};

enum class TransferState { Waiting, Running, Ended };

struct HttpTransfer {
    // Fixed when queued. The end report takes `request` over (see postEnd);
    // every other report goes through `weakRequest`.
    HttpRequestPtr request;
    std::weak_ptr<HttpRequest> weakRequest;
    std::weak_ptr<HttpQueueCore> queue;
    std::optional<QUrl> url;
    QByteArray method;
    Headers headers;
    QByteArray body;
    bool allowCompressed = true;
    double timeOut = 60;
    double speedFloor = 0;   // bytes/s; 0: none
    double speedWindow = 60;
    int retriesLeft = 0;
    qint64 maxBytes = 0;
    std::optional<QString> destination;
    // A download is running work until its end hook has run (MainThread.h).
    WorkToken work;

    // Guarded by the client's lock.
    TransferState state = TransferState::Waiting;
    bool cancelRequested = false;

    // The download's temporary file: made and, at the end, written with
    // what is left, renamed or removed by the file thread; written by the
    // I/O thread in between, once it has taken the transfer back from the
    // file thread (`fileReady`). Jobs of one transfer run in the order posted.
    int fd = -1;
    QString tempPath;

    // I/O thread only.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray data;         // the body in memory; for a download, until its file is ready
    bool fileReady = false;  // the download writes to `fd` from now on
    bool paused = false;     // waits for its file with a full buffer
    bool writeFailed = false;
    bool tooLarge = false;
    qint64 bodyBytes = 0;  // after inflating
    QByteArray statusLine;
    Headers responseHeaders;
    qint64 receivedNow = 0;
    qint64 totalNow = -1;
    qint64 sentNow = 0;
    Clock::time_point lastActivity{};
    Clock::time_point windowStart{};  // of the speed floor
    qint64 bytesAtWindowStart = 0;
    qint64 clientBytesAtWindowStart = 0;         // the client's tally then
    double transferSecondsAtWindowStart = 0;
    qint64 tallied = 0;  // bytes of this attempt counted into the client's tally
    qint64 reportedBytes = 0;
    qint64 lastTotal = -1;
    Clock::time_point lastReport{};
};

struct HttpQueueCore {
    // Guarded by the client's lock.
    int width = 4;
    bool suspended = false;
    bool cancelOnFailure = false;
    std::deque<std::shared_ptr<HttpTransfer>> waiting;
    std::vector<std::shared_ptr<HttpTransfer>> running;

    mutable std::mutex hookMutex;
    HttpQueue::Hook started, finished, failed;
};

} // namespace detail

using detail::HttpProgress;
using detail::HttpQueueCore;
using detail::HttpResult;
using detail::HttpTransfer;
using detail::TransferState;

namespace {

// The client's reports go to the main thread through this queue, in the
// order sent, many to one event. The blocks run, and are destroyed, on the
// main thread (an event posted with Qt's invokeMethod may be freed on the
// posting thread), and the hand-over goes through a lock that thread
// checkers see. A hook that runs a nested event loop (a modal dialog) does
// not hold up what follows: a further event is always posted while blocks
// remain.
class MainMailbox {
public:
    void send(Block block)
    {
        bool post = false;
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(std::move(block));
            post = !std::exchange(m_posted, true);
        }
        if (post)
            postDrain();
    }

private:
    // Marks a posted drain that is dropped unrun (after shutdown began).
    struct Ticket {
        explicit Ticket(MainMailbox* mailbox) : box(mailbox) {}
        MainMailbox* box;
        std::atomic<bool> ran{false};
        ~Ticket()
        {
            if (!ran.load()) {
                std::lock_guard lock(box->m_mutex);
                box->m_posted = false;
            }
        }
    };

    void postDrain()
    {
        auto ticket = std::make_shared<Ticket>(this);
        postToMainThread([ticket] {
            ticket->ran.store(true);
            ticket->box->drain();
        });
    }

    void drain()
    {
        {
            std::lock_guard lock(m_mutex);
            m_posted = false;
        }
        for (;;) {
            Block block;
            bool post = false;
            {
                std::lock_guard lock(m_mutex);
                if (m_pending.empty())
                    return;
                block = std::move(m_pending.front());
                m_pending.pop_front();
                post = !m_pending.empty() && !std::exchange(m_posted, true);
            }
            if (post)
                postDrain();
            block();
        }
    }

    std::mutex m_mutex;
    std::deque<Block> m_pending;
    bool m_posted = false;
};

// Names the calling thread for debuggers and profilers.
void nameThisThread(const char* name)
{
#if defined(__APPLE__)
    pthread_setname_np(name);
#elif defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#else
    Q_UNUSED(name);
#endif
}

// A thread of its own for creating, renaming and removing the downloads'
// temporary files: a slow disk stalls these, never the transfers.
class FileThread {
public:
    void start()
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable() && !m_stopping)
            m_thread = std::thread([this] {
                nameThisThread("qm-http-files");
                run();
            });
    }
    void post(Block job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }
    // Runs what is queued, then ends the thread.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        for (;;) {
            Block job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Block> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

// "." + the destination's name + "." + 12 hex digits + ".part", beside the
// destination (stale ones are recognised by this pattern). Made new, never
// opened over an existing file. File thread.
bool createTemporaryFile(HttpTransfer& t)
{
    const QFileInfo info(*t.destination);
    const QString stem = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const quint64 id = QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFFFull;
        const QString path = stem + QStringLiteral("%1").arg(id, 12, 16, QLatin1Char('0')) + QStringLiteral(".part");
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            t.fd = fd;
            t.tempPath = path;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Closes the temporary file and removes it. Any thread that holds the transfer.
void discardTemporaryFile(HttpTransfer& t)
{
    if (t.fd >= 0)
        ::close(t.fd);
    t.fd = -1;
    if (!t.tempPath.isEmpty())
        ::unlink(QFile::encodeName(t.tempPath).constData());
    t.tempPath.clear();
}

// Closes the temporary file and renames it over the destination; nothing is
// left behind when that fails. File thread.
std::optional<FWError> commitTemporaryFile(HttpTransfer& t)
{
    const int fd = std::exchange(t.fd, -1);
    if (::close(fd) != 0) {
        discardTemporaryFile(t);
        return makeError(HttpErrorFileWrite, QStringLiteral("Unable to write the download"));
    }
    if (std::rename(QFile::encodeName(t.tempPath).constData(), QFile::encodeName(*t.destination).constData()) != 0) {
        discardTemporaryFile(t);
        return makeError(HttpErrorFileWrite, QStringLiteral("Unable to move the download to %1").arg(*t.destination));
    }
    t.tempPath.clear();
    return std::nullopt;
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- client

struct HttpClient::Impl {
    std::mutex mutex;
    CURLM* multi = nullptr;
    std::thread thread;
    bool started = false;
    bool stopping = false;
    bool stopped = false;
    std::vector<std::weak_ptr<HttpQueueCore>> queues;
    // Downloads whose temporary file the file thread has made (or failed to).
    std::vector<std::shared_ptr<HttpTransfer>> prepared;
    std::vector<HttpRequestPtr> leftovers;  // dropped by the stopping I/O thread
    std::atomic<int> runningCount{0};

    FileThread files;

    // I/O thread only.
    std::vector<std::shared_ptr<HttpTransfer>> active;
    std::vector<CURL*> idleHandles;  // reused: curl_easy_init is costly
    // What all transfers together have moved, and the seconds they have run
    // added up, for their fair shares (see the speed floor).
    qint64 clientBytes = 0;
    double transferSeconds = 0;
    Clock::time_point talliedAt{};

    void ensureStarted();  // under the lock
    void wake();
    void wakeLocked();     // under the lock
    void loop();
    void schedule(std::vector<std::shared_ptr<HttpTransfer>>& toStart);  // under the lock
    void startTransfer(const std::shared_ptr<HttpTransfer>& t);
    void fileArrived(const std::shared_ptr<HttpTransfer>& t);
    void activate(const std::shared_ptr<HttpTransfer>& t);
    void handleDone(const std::shared_ptr<HttpTransfer>& t, CURLcode code);
    void endTransfer(const std::shared_ptr<HttpTransfer>& t, HttpResult result, bool success);
    void releaseCurl(const std::shared_ptr<HttpTransfer>& t);
    void resetForRetry(const std::shared_ptr<HttpTransfer>& t);
    // Brings the client's tally up to now; before `active` changes.
    void tally(Clock::time_point now);
    void startSpeedWindow(HttpTransfer& t, Clock::time_point now) const;
    // Why a transfer whose window has ended moved too little in it; nothing
    // when it did not.
    const char* tooSlow(const HttpTransfer& t, Clock::time_point now) const;
    // Takes the transfers out of their queue; under the lock.
    void markEnded(const std::shared_ptr<HttpTransfer>& t);
    // Cancels every request of the core; under the lock. Waiting ones are
    // returned to be failed by the caller.
    std::vector<std::shared_ptr<HttpTransfer>> cancelAllLocked(HttpQueueCore& core);
};

namespace {

MainMailbox& mainMailbox()
{
    static MainMailbox* const mailbox = new MainMailbox;  // lives as long as the client
    return *mailbox;
}

// The end report takes the transfer's reference to the request over to the
// main thread, so that the request, and the callers' blocks in its user
// information, are released there and never on a thread of the client.
// The last progress report, if one is due, comes with it.
void postEnd(HttpTransfer& t, HttpResult result, bool success, std::optional<HttpProgress> progress = std::nullopt)
{
    mainMailbox().send([queue = t.queue, request = std::move(t.request), result = std::move(result), success,
                        progress, work = std::move(t.work)]() mutable {
        if (!request)
            return;
        if (progress)
            detail::HttpAccess::applyProgress(*request, *progress);
        detail::HttpAccess::applyResult(*request, std::move(result));
        auto core = queue.lock();
        if (!core)
            return;
        HttpQueue::Hook hook;
        {
            std::lock_guard lock(core->hookMutex);
            hook = success ? core->finished : core->failed;
        }
        if (hook)
            hook(request);
    });
}

// Reports other than the end hold the request weakly (see postEnd).
void postStarted(const HttpTransfer& t)
{
    mainMailbox().send([queue = t.queue, weak = t.weakRequest] {
        auto core = queue.lock();
        auto request = weak.lock();
        if (!core || !request)
            return;
        HttpQueue::Hook hook;
        {
            std::lock_guard lock(core->hookMutex);
            hook = core->started;
        }
        if (hook)
            hook(request);
    });
}

void postProgress(const HttpTransfer& t, const HttpProgress& p)
{
    mainMailbox().send([weak = t.weakRequest, p] {
        if (auto request = weak.lock())
            detail::HttpAccess::applyProgress(*request, p);
    });
}

HttpResult cancelledResult()
{
    HttpResult r;
    r.cancelled = true;
    r.error = makeError(HttpErrorCancelled, QStringLiteral("The request was cancelled"));
    return r;
}

// A reply sent as it is whose announced length is already above the cap
// fails before its first byte is kept. (A compressed one announces its
// compressed length, which says nothing about what it inflates to.)
bool exceedsAnnouncedLength(const HttpTransfer& t)
{
    curl_off_t announced = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced <= t.maxBytes)
        return false;
    const QByteArray encoding = headerValue(t.responseHeaders, "Content-Encoding").value_or(QByteArray()).trimmed();
    return encoding.isEmpty() || encoding.compare("identity", Qt::CaseInsensitive) == 0;
}

size_t onWrite(char* ptr, size_t size, size_t count, void* userData)
{
    auto* t = static_cast<HttpTransfer*>(userData);
    const qint64 len = qint64(size * count);
    t->lastActivity = Clock::now();
    if (t->bodyBytes == 0 && exceedsAnnouncedLength(*t)) {
        t->tooLarge = true;
        return 0;
    }
    // Counted after inflating, in a file and in memory alike.
    if (len > t->maxBytes - t->bodyBytes) {
        t->tooLarge = true;
        return 0;
    }
    // A download whose file is still being made keeps a little in memory,
    // then waits for it.
    if (t->destination && !t->fileReady && t->data.size() + len > kBodyBeforeFile) {
        t->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t->bodyBytes += len;
    if (t->fileReady) {
        if (t->writeFailed || !writeAll(t->fd, ptr, len)) {
            t->writeFailed = true;
            return 0;
        }
        return size_t(len);
    }
    t->data.append(ptr, len);
    return size_t(len);
}

size_t onHeader(char* ptr, size_t size, size_t count, void* userData)
{
    auto* t = static_cast<HttpTransfer*>(userData);
    const size_t len = size * count;
    t->lastActivity = Clock::now();
    const QByteArray line = QByteArray(ptr, qsizetype(len)).trimmed();
    if (line.startsWith("HTTP/")) {
        // Each reply of a redirect chain starts over.
        t->statusLine = line;
        t->responseHeaders.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t->responseHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return len;
}

enum class ProgressReport { Throttled, FinalSuccess, FinalFailure };

// The progress report due now: a few per second at most, the final one
// always (when anything changed since the last). Nothing when none is due.
std::optional<HttpProgress> progressDue(HttpTransfer* t, qint64 received, qint64 total, ProgressReport kind)
{
    const auto now = Clock::now();
    const bool changed = received != t->reportedBytes || total != t->lastTotal;
    if (kind == ProgressReport::Throttled && (!changed || now - t->lastReport < kProgressInterval))
        return std::nullopt;
    if (kind == ProgressReport::FinalFailure && !changed)
        return std::nullopt;
    HttpProgress p;
    p.received = received;
    p.total = total;
    p.delta = received - t->reportedBytes;
    p.finalSuccess = kind == ProgressReport::FinalSuccess;
    t->reportedBytes = received;
    t->lastTotal = total;
    t->lastReport = now;
    return p;
}

int onProgress(void* userData, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* t = static_cast<HttpTransfer*>(userData);
    if (qint64(ulnow) != t->sentNow) {
        t->sentNow = qint64(ulnow);
        t->lastActivity = Clock::now();
    }
    t->receivedNow = qint64(dlnow);
    if (dltotal > 0)
        t->totalNow = qint64(dltotal);
    if (const auto p = progressDue(t, t->receivedNow, t->totalNow, ProgressReport::Throttled))
        postProgress(*t, *p);
    return 0;
}

long timeOutMs(const HttpTransfer& t)
{
    return std::max(1L, long(t.timeOut * 1000.0));
}

Clock::duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Bytes moved either way so far (on the wire).
qint64 bytesMoved(const HttpTransfer& t)
{
    return t.receivedNow + t.sentNow;
}

} // namespace

void HttpClient::Impl::tally(Clock::time_point now)
{
    if (talliedAt != Clock::time_point{})
        transferSeconds += double(active.size()) * std::chrono::duration<double>(now - talliedAt).count();
    talliedAt = now;
    for (const auto& t : active) {
        const qint64 moved = bytesMoved(*t);
        if (moved > t->tallied)
            clientBytes += moved - std::exchange(t->tallied, moved);
    }
}

void HttpClient::Impl::startSpeedWindow(HttpTransfer& t, Clock::time_point now) const
{
    t.windowStart = now;
    t.bytesAtWindowStart = bytesMoved(t);
    t.clientBytesAtWindowStart = clientBytes;
    t.transferSecondsAtWindowStart = transferSeconds;
}

// Below the floor, a transfer fails when the whole client is below it too
// (a dead or trickling link), or when it gets far less than its fair share
// of what the client moved over the same window: the share is the client's
// bytes per transfer-second times the transfer's own seconds, so that the
// transfers of a slow link shared fairly all go on, and a peer that stops
// or drips among them still fails. Called after tally().
const char* HttpClient::Impl::tooSlow(const HttpTransfer& t, Clock::time_point now) const
{
    const double floor = t.speedFloor * t.speedWindow;
    const double moved = double(bytesMoved(t) - t.bytesAtWindowStart);
    if (moved >= floor)
        return nullptr;
    const double clientMoved = double(clientBytes - t.clientBytesAtWindowStart);
    if (clientMoved < floor)
        return "all transfers together too";
    const double ownSeconds = std::chrono::duration<double>(now - t.windowStart).count();
    const double allSeconds = transferSeconds - t.transferSecondsAtWindowStart;
    const double share = allSeconds > 0 ? clientMoved * ownSeconds / allSeconds : clientMoved;
    return moved < kFairShareFraction * share ? "far below its share of what all transfers moved" : nullptr;
}

void HttpClient::Impl::ensureStarted()
{
    if (started || stopped)
        return;
    multi = curl_multi_init();
    started = true;
    files.start();
    thread = std::thread([this] {
        nameThisThread("qm-http-io");
        loop();
    });
}

void HttpClient::Impl::wake()
{
    std::lock_guard lock(mutex);
    wakeLocked();
}

void HttpClient::Impl::wakeLocked()
{
    if (started && !stopped && multi)
        curl_multi_wakeup(multi);
}

void HttpClient::Impl::schedule(std::vector<std::shared_ptr<HttpTransfer>>& toStart)
{
    queues.erase(std::remove_if(queues.begin(), queues.end(), [](const auto& q) { return q.expired(); }),
                 queues.end());
    for (const auto& weak : queues) {
        auto core = weak.lock();
        if (!core || core->suspended)
            continue;
        while (!core->waiting.empty() && int(core->running.size()) < core->width) {
            auto t = core->waiting.front();
            core->waiting.pop_front();
            t->state = TransferState::Running;
            core->running.push_back(t);
            toStart.push_back(t);
        }
    }
}

void HttpClient::Impl::markEnded(const std::shared_ptr<HttpTransfer>& t)
{
    t->state = TransferState::Ended;
    if (auto core = t->queue.lock()) {
        auto& r = core->running;
        r.erase(std::remove(r.begin(), r.end(), t), r.end());
        auto& w = core->waiting;
        w.erase(std::remove(w.begin(), w.end(), t), w.end());
    }
}

std::vector<std::shared_ptr<HttpTransfer>> HttpClient::Impl::cancelAllLocked(HttpQueueCore& core)
{
    std::vector<std::shared_ptr<HttpTransfer>> waiting(core.waiting.begin(), core.waiting.end());
    core.waiting.clear();
    for (const auto& t : waiting)
        t->state = TransferState::Ended;
    for (const auto& t : core.running)
        t->cancelRequested = true;
    return waiting;
}

void HttpClient::Impl::loop()
{
    for (;;) {
        std::vector<std::shared_ptr<HttpTransfer>> toStart;
        std::vector<std::shared_ptr<HttpTransfer>> ready;
        std::vector<std::shared_ptr<HttpTransfer>> toCancel;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                break;
            schedule(toStart);
            // Files made for transfers that have ended meanwhile are the
            // file thread's own business (their end job comes after).
            for (const auto& t : prepared)
                if (t->state != TransferState::Ended)
                    ready.push_back(t);
            prepared.clear();
            for (const auto& t : active)
                if (t->cancelRequested)
                    toCancel.push_back(t);
            // Decided here, under the lock: a cancel that comes after this
            // finds the transfer active on the next pass.
            const auto cancelled = std::stable_partition(toStart.begin(), toStart.end(),
                                                         [](const auto& t) { return !t->cancelRequested; });
            toCancel.insert(toCancel.end(), cancelled, toStart.end());
            toStart.erase(cancelled, toStart.end());
        }
        bool busy = !toStart.empty() || !ready.empty() || !toCancel.empty();
        for (const auto& t : toStart)
            startTransfer(t);
        for (const auto& t : ready)
            fileArrived(t);
        for (const auto& t : toCancel)
            endTransfer(t, cancelledResult(), false);

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            HttpTransfer* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
            const CURLcode code = msg->data.result;
            auto it = std::find_if(active.begin(), active.end(), [raw](const auto& p) { return p.get() == raw; });
            if (it != active.end()) {
                auto t = *it;
                handleDone(t, code);
                busy = true;
            }
        }
        // Inactivity time-outs, and the floor on speed: a server that stays
        // alive by trickling bytes fails too.
        int waitMs = busy ? 0 : 1000;
        const auto now = Clock::now();
        std::vector<std::pair<std::shared_ptr<HttpTransfer>, const char*>> slow;
        std::vector<std::shared_ptr<HttpTransfer>> silent;
        tally(now);
        auto until = [&waitMs, now](Clock::time_point deadline) {
            waitMs = std::min<int>(waitMs, int(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
        };
        for (const auto& t : active) {
            const auto deadline = t->lastActivity + std::chrono::milliseconds(timeOutMs(*t));
            if (now >= deadline) {
                silent.push_back(t);
                continue;
            }
            until(deadline);
            if (t->speedFloor <= 0)
                continue;
            const auto windowEnd = t->windowStart + seconds(t->speedWindow);
            if (now < windowEnd) {
                until(windowEnd);
            } else if (const char* why = tooSlow(*t, now)) {
                slow.emplace_back(t, why);
            } else {
                startSpeedWindow(*t, now);
                until(now + seconds(t->speedWindow));
            }
        }
        for (const auto& t : silent) {
            std::snprintf(t->errorBuffer, sizeof t->errorBuffer, "no data for %.1f seconds", t->timeOut);
            handleDone(t, CURLE_OPERATION_TIMEDOUT);
            waitMs = 0;
        }
        for (const auto& [t, why] : slow) {
            std::snprintf(t->errorBuffer, sizeof t->errorBuffer, "slower than %.0f bytes per second for %.1f seconds, %s",
                          t->speedFloor, t->speedWindow, why);
            handleDone(t, CURLE_OPERATION_TIMEDOUT);
            waitMs = 0;
        }
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
    // Shutting down: drop everything without hooks. The requests go back to
    // shutdown()'s caller to be released there (see postEnd); files still
    // with the file thread are removed there too.
    auto left = active;
    for (const auto& t : left) {
        releaseCurl(t);
        if (t->fileReady)
            discardTemporaryFile(*t);
        std::lock_guard lock(mutex);
        markEnded(t);
        leftovers.push_back(t->request);
    }
    for (CURL* e : idleHandles)
        curl_easy_cleanup(e);
    idleHandles.clear();
    std::lock_guard lock(mutex);
    for (const auto& weak : queues)
        if (auto core = weak.lock()) {
            for (const auto& t : core->waiting) {
                t->state = TransferState::Ended;
                leftovers.push_back(std::move(t->request));
            }
            core->waiting.clear();
            core->running.clear();
        }
}

void HttpClient::Impl::startTransfer(const std::shared_ptr<HttpTransfer>& t)
{
    if (!t->url || !t->url->isValid()) {
        HttpResult r;
        r.error = makeError(HttpErrorUnableToCreateRequest, QStringLiteral("Unable to create request (bad url?)"));
        endTransfer(t, std::move(r), false);
        return;
    }
    // The file is made while the request goes out and the server answers:
    // its making never takes time of the queue's slot.
    if (t->destination)
        files.post([this, t] {
            createTemporaryFile(*t);
            std::lock_guard lock(mutex);
            prepared.push_back(t);
            wakeLocked();
        });
    activate(t);
}

// The file thread has made the download's file (or failed to): what came so
// far goes into it, and the transfer goes on writing there.
void HttpClient::Impl::fileArrived(const std::shared_ptr<HttpTransfer>& t)
{
    if (t->fd < 0) {
        HttpResult r;
        r.error = makeError(HttpErrorFileWrite, QStringLiteral("Unable to write the download to %1").arg(*t->destination));
        endTransfer(t, std::move(r), false);
        return;
    }
    t->fileReady = true;
    if (!writeAll(t->fd, t->data.constData(), t->data.size()))
        t->writeFailed = true;
    t->data = QByteArray();
    if (std::exchange(t->paused, false) && t->easy)
        curl_easy_pause(t->easy, CURLPAUSE_CONT);
}

void HttpClient::Impl::activate(const std::shared_ptr<HttpTransfer>& t)
{
    CURL* e = nullptr;
    if (!idleHandles.empty()) {
        e = idleHandles.back();
        idleHandles.pop_back();
    } else {
        e = curl_easy_init();
    }
    t->easy = e;
    const QByteArray url = t->url->toEncoded();
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // Taking a handle out while its name lookup runs (a cancel, a time-out,
    // a retry, the quit) leaves the resolver thread to finish on its own:
    // without this curl waits for getaddrinfo there, and a name server that
    // does not answer holds up every transfer of the client, and the quit.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Quillmoor");
    // Inactivity only: connecting, and then no data for the time-out, which
    // the I/O loop watches itself (curl's low-speed check averages over
    // seconds and cannot go below one); never a total time-out.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeOutMs(*t));
    curl_easy_setopt(e, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    std::optional<QByteArray> acceptEncoding;
    if (t->allowCompressed)
        acceptEncoding = QByteArrayLiteral("gzip, deflate");
    for (const auto& [name, value] : std::as_const(t->headers)) {
        if (name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0) {
            // curl's own setting, so that it inflates what it asked for; a
            // request that takes no compressed reply does not ask for one.
            if (t->allowCompressed)
                acceptEncoding = value;
            continue;
        }
        t->headerList = curl_slist_append(t->headerList, QByteArray(name + ": " + value).constData());
    }
    t->headerList = curl_slist_append(t->headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
    if (acceptEncoding)
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, acceptEncoding->constData());

    const QByteArray method = t->method.toUpper();
    if (method == "POST" || (!t->body.isEmpty() && method != "GET" && method != "HEAD")) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, t->body.constData());
        if (method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
    } else if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    t->lastActivity = Clock::now();
    tally(t->lastActivity);
    active.push_back(t);
    ++runningCount;
    startSpeedWindow(*t, t->lastActivity);
    curl_multi_add_handle(multi, e);
    postStarted(*t);
}

void HttpClient::Impl::resetForRetry(const std::shared_ptr<HttpTransfer>& t)
{
    tally(Clock::now());  // what this attempt moved went over the link all the same
    curl_multi_remove_handle(multi, t->easy);
    // A retry starts from byte 0: what was written is thrown away.
    if (t->fileReady && (::ftruncate(t->fd, 0) != 0 || ::lseek(t->fd, 0, SEEK_SET) != 0))
        t->writeFailed = true;
    t->data.clear();
    t->errorBuffer[0] = '\0';
    t->tooLarge = false;
    t->bodyBytes = 0;
    t->statusLine.clear();
    t->responseHeaders.clear();
    HttpProgress p;
    p.delta = -t->reportedBytes;
    p.reset = true;
    t->reportedBytes = 0;
    t->lastTotal = -1;
    t->receivedNow = 0;
    t->totalNow = -1;
    t->sentNow = 0;
    t->lastReport = {};
    t->lastActivity = Clock::now();
    t->tallied = 0;
    startSpeedWindow(*t, t->lastActivity);
    postProgress(*t, p);
    curl_multi_add_handle(multi, t->easy);
}

void HttpClient::Impl::handleDone(const std::shared_ptr<HttpTransfer>& t, CURLcode code)
{
    bool cancelRequested = false;
    {
        std::lock_guard lock(mutex);
        cancelRequested = t->cancelRequested;
    }
    if (cancelRequested) {
        endTransfer(t, cancelledResult(), false);
        return;
    }
    if (code == CURLE_OPERATION_TIMEDOUT && t->retriesLeft > 0 && !t->writeFailed) {
        --t->retriesLeft;
        resetForRetry(t);
        return;
    }

    HttpResult r;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    r.status = int(status);
    const qsizetype firstSpace = t->statusLine.indexOf(' ');
    const qsizetype secondSpace = firstSpace < 0 ? -1 : t->statusLine.indexOf(' ', firstSpace + 1);
    if (secondSpace > 0)
        r.statusMessage = QString::fromLatin1(t->statusLine.mid(secondSpace + 1));
    r.headers = t->responseHeaders;
    curl_off_t raw = 0;
    curl_easy_getinfo(t->easy, CURLINFO_SIZE_DOWNLOAD_T, &raw);
    r.rawLength = qint64(raw);
    r.bytesRead = r.rawLength;
    curl_off_t announced = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    r.contentLength = announced >= 0 ? qint64(announced) : -1;
    const QByteArray encoding = headerValue(t->responseHeaders, "Content-Encoding").value_or(QByteArray()).toLower();
    r.compressed = encoding.contains("gzip") || encoding.contains("deflate");
    char* effective = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective)
        r.effectiveUrl = QUrl::fromEncoded(effective);

    const QString detail = QString::fromUtf8(t->errorBuffer);
    auto withDetail = [&detail](const QString& text) {
        return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
    };
    switch (code) {
    case CURLE_OK:
        break;
    case CURLE_WRITE_ERROR:
        if (t->tooLarge)
            r.error = makeError(HttpErrorTooLarge,
                                QStringLiteral("The reply was too large (more than %1 bytes)").arg(t->maxBytes));
        else
            r.error = makeError(HttpErrorFileWrite, withDetail(QStringLiteral("Unable to write the download")));
        break;
    case CURLE_OPERATION_TIMEDOUT:
        r.error = makeError(HttpErrorTimedOut, withDetail(QStringLiteral("The request timed out")));
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        r.error = makeError(HttpErrorUnableToCreateRequest, withDetail(QStringLiteral("Unable to create request (bad url?)")));
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        r.error = makeError(HttpErrorConnectionFailure, withDetail(QStringLiteral("A connection failure occurred")));
        break;
    default:
        r.error = makeError(HttpErrorProtocol, withDetail(QString::fromUtf8(curl_easy_strerror(code))));
        break;
    }
    if (!r.error && t->writeFailed)
        r.error = makeError(HttpErrorFileWrite, QStringLiteral("Unable to write the download"));
    if (!r.error && t->destination && (status < 200 || status > 299))
        r.error = makeError(HttpErrorBadStatus, QStringLiteral("The download failed with HTTP status %1").arg(status));
    if (!r.error && !t->destination)
        r.data = std::move(t->data);
    const bool success = !r.error.has_value();
    endTransfer(t, std::move(r), success);
}

// Gives the easy handle back for reuse (curl_easy_reset keeps nothing of
// this transfer but curl's caches).
void HttpClient::Impl::releaseCurl(const std::shared_ptr<HttpTransfer>& t)
{
    if (t->easy) {
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_reset(t->easy);
        if (idleHandles.size() < kIdleHandles)
            idleHandles.push_back(t->easy);
        else
            curl_easy_cleanup(t->easy);
        t->easy = nullptr;
        --runningCount;
    }
    if (t->headerList) {
        curl_slist_free_all(t->headerList);
        t->headerList = nullptr;
    }
    if (std::find(active.begin(), active.end(), t) != active.end()) {
        tally(Clock::now());
        active.erase(std::remove(active.begin(), active.end(), t), active.end());
    }
}

void HttpClient::Impl::endTransfer(const std::shared_ptr<HttpTransfer>& t, HttpResult result, bool success)
{
    const bool failedForReal = !success && !result.cancelled;
    std::vector<std::shared_ptr<HttpTransfer>> waiting;
    {
        // The slot is free from here on, while the file thread finishes.
        std::lock_guard lock(mutex);
        if (t->state == TransferState::Ended)
            return;  // ended once already (a failure and a cancel in one pass)
        markEnded(t);
        auto core = t->queue.lock();
        if (failedForReal && core && core->cancelOnFailure)
            waiting = cancelAllLocked(*core);
    }
    std::optional<HttpProgress> last;
    if (success)
        last = progressDue(t.get(), result.rawLength, result.contentLength, ProgressReport::FinalSuccess);
    else if (t->easy)
        last = progressDue(t.get(), t->receivedNow, t->totalNow, ProgressReport::FinalFailure);
    releaseCurl(t);
    for (const auto& w : waiting)
        postEnd(*w, cancelledResult(), false);
    if (!t->destination || !t->url || !t->url->isValid()) {
        postEnd(*t, std::move(result), success, last);
        return;
    }
    // After the job that makes the file: a body that came whole before the
    // file was ready is written there now.
    files.post([t, result = std::move(result), success, last, rest = std::exchange(t->data, QByteArray())]() mutable {
        if (success && (t->fd < 0 || !writeAll(t->fd, rest.constData(), rest.size()))) {
            result.error = makeError(HttpErrorFileWrite,
                                     QStringLiteral("Unable to write the download to %1").arg(*t->destination));
            success = false;
        }
        if (success) {
            if (auto error = commitTemporaryFile(*t)) {
                result.error = std::move(error);
                success = false;
            }
        } else {
            discardTemporaryFile(*t);
        }
        postEnd(*t, std::move(result), success, last);
    });
}

HttpClient::HttpClient() : d(std::make_unique<Impl>())
{
    qAddPostRoutine([] { HttpClient::shared().shutdown(); });
}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared()
{
    // Never destroyed: queues owned by other statics (the request manager,
    // the analytics client) go after it at exit and must still find its
    // lock. Its threads are stopped by shutdown(), before statics go.
    static HttpClient* const client = new HttpClient;
    return *client;
}

void HttpClient::setDefaultTimeOutSeconds(double seconds)
{
    g_defaultTimeOut.store(seconds > 0 ? seconds : 60.0);
}

double HttpClient::defaultTimeOutSeconds()
{
    return g_defaultTimeOut.load();
}

void HttpClient::setSpeedFloor(double bytesPerSecond, double windowSeconds)
{
    g_speedFloor.store(std::max(0.0, bytesPerSecond));
    g_speedWindow.store(windowSeconds > 0 ? windowSeconds : 60.0);
}

double HttpClient::speedFloorBytesPerSecond()
{
    return g_speedFloor.load();
}

double HttpClient::speedFloorWindowSeconds()
{
    return g_speedWindow.load();
}

void HttpClient::shutdown()
{
    {
        std::lock_guard lock(d->mutex);
        if (d->stopped)
            return;
        d->stopped = true;
        if (!d->started)
            return;
        d->stopping = true;
        curl_multi_wakeup(d->multi);
    }
    if (d->thread.joinable())
        d->thread.join();
    curl_multi_cleanup(d->multi);
    d->multi = nullptr;
    // What the file thread still holds: ends (dropped once shutdown has
    // begun), and files made for transfers the I/O thread dropped.
    d->files.stop();
    std::vector<HttpRequestPtr> leftovers;
    {
        std::lock_guard lock(d->mutex);
        for (const auto& t : d->prepared)
            if (t->request)  // dropped, not ended: its end job would have taken it
                discardTemporaryFile(*t);
        d->prepared.clear();
        leftovers.swap(d->leftovers);
    }
}

int HttpClient::runningTransferCount() const
{
    return d->runningCount.load();
}

// ---------------------------------------------------------------- queue

HttpQueue::HttpQueue() : m_core(std::make_shared<HttpQueueCore>()) {}

HttpQueuePtr HttpQueue::create()
{
    HttpQueuePtr queue(new HttpQueue());
    auto& impl = *HttpClient::shared().d;
    std::lock_guard lock(impl.mutex);
    impl.queues.push_back(queue->m_core);
    return queue;
}

HttpQueue::~HttpQueue()
{
    clearHooks();
    cancelAllOperations();
}

void HttpQueue::setMaxConcurrentOperationCount(int count)
{
    auto& impl = *HttpClient::shared().d;
    {
        std::lock_guard lock(impl.mutex);
        m_core->width = std::max(1, count);
    }
    impl.wake();
}

int HttpQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(HttpClient::shared().d->mutex);
    return m_core->width;
}

void HttpQueue::setShouldCancelAllRequestsOnFailure(bool cancel)
{
    std::lock_guard lock(HttpClient::shared().d->mutex);
    m_core->cancelOnFailure = cancel;
}

void HttpQueue::setSuspended(bool suspended)
{
    auto& impl = *HttpClient::shared().d;
    {
        std::lock_guard lock(impl.mutex);
        m_core->suspended = suspended;
    }
    impl.wake();
}

void HttpQueue::setRequestDidStartHook(Hook hook)
{
    std::lock_guard lock(m_core->hookMutex);
    m_core->started = std::move(hook);
}

void HttpQueue::setRequestDidFinishHook(Hook hook)
{
    std::lock_guard lock(m_core->hookMutex);
    m_core->finished = std::move(hook);
}

void HttpQueue::setRequestDidFailHook(Hook hook)
{
    std::lock_guard lock(m_core->hookMutex);
    m_core->failed = std::move(hook);
}

void HttpQueue::clearHooks()
{
    std::lock_guard lock(m_core->hookMutex);
    m_core->started = nullptr;
    m_core->finished = nullptr;
    m_core->failed = nullptr;
}

void HttpQueue::addOperation(const HttpRequestPtr& request)
{
    if (!request)
        return;
    auto t = std::make_shared<HttpTransfer>();
    t->request = request;
    t->weakRequest = request;
    t->queue = m_core;
    t->url = request->m_url;
    t->method = request->m_method.toUtf8();
    t->headers = request->m_headers;
    t->body = request->m_postBody;
    // Downloads to a file take the bytes as sent: add-on archives are
    // compressed already, and an inflated reply is what fills a disk.
    t->allowCompressed = request->m_allowCompressed && !request->m_destination;
    t->timeOut = request->timeOutSeconds();
    t->speedFloor = HttpClient::speedFloorBytesPerSecond();
    t->speedWindow = HttpClient::speedFloorWindowSeconds();
    t->retriesLeft = std::max(0, request->m_retries);
    t->maxBytes = std::max<qint64>(0, request->m_maxResponseBytes);
    t->destination = request->m_destination;
    if (t->destination)
        t->work = beginWork();

    auto& impl = *HttpClient::shared().d;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.stopped || !request->m_transfer.expired() || request->m_queued)
            return;
        request->m_queued = true;
        request->m_transfer = t;
        m_core->waiting.push_back(t);
        impl.ensureStarted();
        // A request behind a full queue waits for a slot, and the I/O
        // thread is awake when one frees: a long run of adds (an update run
        // queues thousands) wakes it only for those that can start.
        if (m_core->suspended || int(m_core->running.size() + m_core->waiting.size()) > m_core->width)
            return;
        impl.wakeLocked();
    }
}

void HttpQueue::cancelAllOperations()
{
    auto& impl = *HttpClient::shared().d;
    std::vector<std::shared_ptr<HttpTransfer>> waiting;
    {
        std::lock_guard lock(impl.mutex);
        waiting = impl.cancelAllLocked(*m_core);
    }
    for (const auto& t : waiting)
        postEnd(*t, cancelledResult(), false);
    impl.wake();
}

int HttpQueue::requestsCount() const
{
    std::lock_guard lock(HttpClient::shared().d->mutex);
    return int(m_core->waiting.size() + m_core->running.size());
}

// ---------------------------------------------------------------- request

ProgressReceiver* ProgressReceiverRef::get() const
{
    if (m_viaGuard)
        return m_guard ? m_receiver : nullptr;
    return m_shared.lock().get();
}

std::optional<QUrl> urlFromAddressText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

HttpRequest::HttpRequest(const std::optional<QUrl>& url) : m_url(url) {}
HttpRequest::~HttpRequest() = default;

HttpRequestPtr HttpRequest::requestWithURL(const std::optional<QUrl>& url)
{
    return HttpRequestPtr(new HttpRequest(url));
}

double HttpRequest::timeOutSeconds() const
{
    return m_timeOut && *m_timeOut > 0 ? *m_timeOut : HttpClient::defaultTimeOutSeconds();
}

void HttpRequest::addRequestHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& h : m_headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    m_headers.append({name, value});
}

void HttpRequest::setDownloadProgressDelegate(const ProgressReceiverRef& receiver)
{
    std::weak_ptr<HttpRequest> weak = weak_from_this();
    performOnMainThread([weak, receiver] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_receiver = receiver;
        if (ProgressReceiver* r = receiver.get())
            r->setMaxValue(1.0);
    });
}

void HttpRequest::addUserInfoObject(const QVariant& value, const QString& key)
{
    if (!value.isValid())
        return;
    QVariantMap copy = m_userInfo;
    copy.insert(key, value);
    m_userInfo = copy;
}

std::optional<QVariant> HttpRequest::userInfoObjectForKey(const QString& key) const
{
    if (key.trimmed().isEmpty())
        return std::nullopt;
    auto it = m_userInfo.constFind(key);
    if (it == m_userInfo.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<QVariant> HttpRequest::paramDictionary() const
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(m_postBody, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc.toVariant();
}

void HttpRequest::cancel()
{
    auto& impl = *HttpClient::shared().d;
    std::shared_ptr<HttpTransfer> waiting;
    {
        std::lock_guard lock(impl.mutex);
        auto t = m_transfer.lock();
        if (!t || t->state == TransferState::Ended)
            return;
        if (t->state == TransferState::Waiting) {
            impl.markEnded(t);
            waiting = t;
        } else {
            t->cancelRequested = true;
        }
    }
    if (waiting)
        postEnd(*waiting, cancelledResult(), false);
    else
        impl.wake();
}

std::optional<QByteArray> HttpRequest::responseHeader(const QByteArray& name) const
{
    return headerValue(m_responseHeaders, name);
}

std::optional<QString> ResponseText::decoded() const
{
    if (data.isEmpty())
        return std::nullopt;
    return decodeStrictly(data, codec);
}

ResponseText HttpRequest::responseText() const
{
    const auto declared = charsetOf(responseHeader("Content-Type").value_or(QByteArray()));
    return {m_responseData, declared.value_or(m_defaultEncoding)};
}

std::optional<QString> HttpRequest::responseString() const
{
    if (!m_decoded)
        m_decoded.emplace(responseText().decoded());
    return *m_decoded;
}

void HttpRequest::applyResult(HttpResult&& r)
{
    m_ended = true;
    m_cancelled = r.cancelled;
    m_error = std::move(r.error);
    m_status = r.status;
    m_statusMessage = std::move(r.statusMessage);
    m_responseHeaders = std::move(r.headers);
    m_responseData = std::move(r.data);
    m_rawLength = r.rawLength;
    m_compressed = r.compressed;
    if (r.contentLength >= 0)
        m_contentLength = r.contentLength;
    if (r.bytesRead > 0)
        m_bytesRead = r.bytesRead;
    m_effectiveUrl = r.effectiveUrl;
    m_decoded.reset();
}

void HttpRequest::applyProgress(const HttpProgress& p)
{
    if (p.total >= 0)
        m_contentLength = p.total;
    m_bytesRead = p.received;
    ProgressReceiver* receiver = m_receiver.get();
    if (!receiver)
        return;
    if (p.reset)
        receiver->setDoubleValue(0.0);
    else if (p.finalSuccess)
        receiver->setDoubleValue(1.0);
    else if (m_accurateProgress.load() && p.total > 0)
        receiver->setDoubleValue(std::clamp(double(p.received) / double(p.total), 0.0, 1.0));
    // The receiver may have let go of the request inside the call above.
    if (p.delta != 0 && (receiver = m_receiver.get()))
        receiver->didReceiveBytes(*this, p.delta);
}

} // namespace platform
