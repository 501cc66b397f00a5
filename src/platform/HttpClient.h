#pragma once

// The HTTP client: request objects, request queues with a width of their own,
// and one libcurl multi handle driven by one I/O thread, which reuses its easy
// handles. A second thread makes, renames and removes the downloads'
// temporary files, so that a slow disk never holds up the transfers.
//
// How to use it
// -------------
//   auto queue = platform::HttpQueue::create();          // on any thread
//   queue->setMaxConcurrentOperationCount(10);           // slots of this queue
//   queue->setRequestDidStartHook([](const platform::HttpRequestPtr& r) { ... });
//   queue->setRequestDidFinishHook(...);                 // transfer completed
//   queue->setRequestDidFailHook(...);                   // error(), cancellation
//   auto request = platform::HttpRequest::requestWithURL(url);
//   request->setDownloadDestinationPath(path);           // optional: body to a file
//   request->setNumberOfTimesToRetryOnTimeout(2);
//   request->addUserInfoObject(QVariant::fromValue(item), "data");
//   queue->addOperation(request);                        // thread-safe
//   queue->cancelAllOperations();                        // every request fails
//   queue->clearHooks();                                 // detach: no more hooks
//
// - Hooks and progress reports always run on the main thread, posted (never
//   inside the caller's stack), in the order started, progress..., finished or
//   failed. A request that is cancelled before its slot came up fails without
//   a start. Every queue shares the one client; queues do not see each other.
//   The client's threads never drop the last reference to a request: it, and
//   what its user information holds, is released on the main thread.
// - "Finished" means the transfer completed, whatever the HTTP status, except
//   for downloads: a download whose final status is not 2xx fails (error code
//   HttpErrorBadStatus); its body never reaches the destination. A download is
//   written to a temporary file beside the destination (".<name>.<12 hex
//   digits>.part") and renamed over it only on success; on any failure the
//   temporary file is removed and an earlier file at the destination stays as
//   it was.
// - Destroying the last reference to a queue cancels its requests without
//   calling any hook.
// - Set a request's fields before adding it to a queue; the transfer reads
//   them then. Only the progress receiver, the accurate-progress flag, the tag
//   and the user information may change afterwards (on the main thread).
//   Result fields (status, data, error...) are valid inside and after the end
//   hook, on the main thread.
// - Progress receivers: implement ProgressReceiver in a QObject (a widget) and
//   pass the object itself (`request->setDownloadProgressDelegate(bar)`), or
//   pass a std::shared_ptr<ProgressReceiver>. The request holds it weakly: a
//   receiver that is gone is never called. On attaching, the client calls
//   setMaxValue(1.0) (on the main thread); then setDoubleValue(fraction 0..1)
//   as data arrives, a few times a second at most, the last report always
//   delivered; didReceiveBytes(request, delta) with the newly received bytes
//   (a negative delta when a retry after a time-out throws bytes away).
// - Time-outs are inactivity time-outs (nothing sent or received for the
//   time-out, measured by the I/O thread itself, so fractions of a second
//   work in tests), never a total one; a floor on the average speed over a
//   long window (HttpClient::setSpeedFloor) ends a transfer that trickles
//   while the others get far more, or while the whole client is that slow. A
//   retry after a time-out starts from byte 0 and truncates what was written.
// - A cancel, a time-out or shutdown() never waits for a name lookup that is
//   still running: its resolver thread is left to end by itself.
// - Only http and https, also for redirects (at most 10); TLS is verified.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/FWError.h"

namespace platform {

class HttpRequest;
class HttpQueue;
using HttpRequestPtr = std::shared_ptr<HttpRequest>;
using HttpQueuePtr = std::shared_ptr<HttpQueue>;

namespace detail {
struct HttpTransfer;
struct HttpQueueCore;
struct HttpResult;
struct HttpProgress;
struct HttpAccess;
} // namespace detail

// Error domain and codes of the client's own errors.
inline constexpr const char* kHttpErrorDomain = "HttpRequestErrorDomain";
enum HttpErrorCode : qint64 {
    HttpErrorConnectionFailure = 1,  // resolve, connect, TLS, reset, closed early
    HttpErrorTimedOut = 2,           // no data for the time-out (after the retries)
    HttpErrorCancelled = 4,
    HttpErrorUnableToCreateRequest = 5,  // no or no valid address
    HttpErrorFileWrite = 8,          // the download's file could not be written
    HttpErrorTooLarge = 9,           // reply above its byte cap
    HttpErrorBadStatus = 10,         // download with a non-2xx final status
    HttpErrorProtocol = 11,          // other transfer errors (redirect loop, bad reply...)
};

// Caps on the bytes of one reply, counted after inflating. Every caller
// names the one that fits what it fetches.
namespace ReplyLimit {
inline constexpr qint64 kDocument = 32LL * 1024 * 1024;  // service documents and lists
inline constexpr qint64 kArchive = 512LL * 1024 * 1024;  // add-on archives, the font package
} // namespace ReplyLimit

// Told of a download's progress, on the main thread.
class ProgressReceiver {
public:
    virtual ~ProgressReceiver() = default;
    virtual void setMaxValue(double maxValue) = 0;
    virtual void setDoubleValue(double value) = 0;
    // Newly received bytes (on the wire, before inflation).
    virtual void didReceiveBytes(HttpRequest& request, qint64 bytes)
    {
        Q_UNUSED(request);
        Q_UNUSED(bytes);
    }
};

// A weak hold on a progress receiver: through the QObject that implements it,
// or through a shared_ptr. get() gives nothing once the receiver is gone; call
// it on the main thread (where QObjects are destroyed).
class ProgressReceiverRef {
public:
    ProgressReceiverRef() = default;
    ProgressReceiverRef(std::nullptr_t) {}
    template <class T>
        requires(std::is_base_of_v<QObject, T> && std::is_base_of_v<ProgressReceiver, T>)
    ProgressReceiverRef(T* receiver)
        : m_guard(receiver), m_receiver(receiver), m_viaGuard(receiver != nullptr)
    {
    }
    ProgressReceiverRef(QObject* guard, ProgressReceiver* receiver)
        : m_guard(guard), m_receiver(receiver), m_viaGuard(true)
    {
    }
    ProgressReceiverRef(const std::shared_ptr<ProgressReceiver>& receiver) : m_shared(receiver) {}

    // The receiver, or nothing when none was given or it is gone.
    ProgressReceiver* get() const;

private:
    QPointer<QObject> m_guard;
    ProgressReceiver* m_receiver = nullptr;
    bool m_viaGuard = false;
    std::weak_ptr<ProgressReceiver> m_shared;
};

// Parses an address text strictly: printable ASCII without blanks, a valid
// URL with a scheme and a host. Nothing otherwise (the request then fails).
std::optional<QUrl> urlFromAddressText(const QString& text);

// A reply's body with the codec that decodes it, taken from a request on the
// main thread so that it can be decoded on another one (the bytes are
// shared, not copied).
struct ResponseText {
    QByteArray data;
    QByteArray codec;
    // What HttpRequest::responseString() gives for it.
    std::optional<QString> decoded() const;
};

// One HTTP request. Made with requestWithURL and held by shared_ptr; the queue
// keeps it alive until it ends.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    // A request without address fails when its queue starts it.
    static HttpRequestPtr requestWithURL(const std::optional<QUrl>& url);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // --- what to send (set before queueing) ---
    const std::optional<QUrl>& url() const { return m_url; }
    void setUrl(const std::optional<QUrl>& url) { m_url = url; }
    QString requestMethod() const { return m_method; }  // "GET" unless set
    void setRequestMethod(const QString& method) { m_method = method; }
    // Headers in the order added; adding a header again replaces its value.
    // "Accept-Encoding" is handed to curl's own setting so curl inflates; a
    // download to a file never sends it.
    const QList<QPair<QByteArray, QByteArray>>& requestHeaders() const { return m_headers; }
    void addRequestHeader(const QByteArray& name, const QByteArray& value);
    void setRequestHeaders(const QList<QPair<QByteArray, QByteArray>>& headers) { m_headers = headers; }
    const QByteArray& postBody() const { return m_postBody; }
    void setPostBody(const QByteArray& body) { m_postBody = body; }
    void appendPostData(const QByteArray& data) { m_postBody.append(data); }
    // Accept gzip and deflate replies (inflated by curl); on by default, and
    // never for downloads to a file (archives are compressed already).
    bool allowCompressedResponse() const { return m_allowCompressed; }
    void setAllowCompressedResponse(bool allow) { m_allowCompressed = allow; }
    // Seconds without any data before the request times out; the client's
    // default (HttpClient::defaultTimeOutSeconds at queueing) when not set.
    double timeOutSeconds() const;
    void setTimeOutSeconds(double seconds) { m_timeOut = seconds; }
    int numberOfTimesToRetryOnTimeout() const { return m_retries; }
    void setNumberOfTimesToRetryOnTimeout(int times) { m_retries = times; }
    // Codec name used when the reply declares no character set ("ISO-8859-1"
    // unless set, e.g. "GB18030").
    QByteArray defaultResponseEncoding() const { return m_defaultEncoding; }
    void setDefaultResponseEncoding(const QByteArray& codecName) { m_defaultEncoding = codecName; }
    // Cap on the reply body after inflation, in memory and in a file alike
    // (ReplyLimit::kDocument unless set); above it the request fails with
    // HttpErrorTooLarge and nothing reaches the destination.
    qint64 maxResponseBytes() const { return m_maxResponseBytes; }
    void setMaxResponseBytes(qint64 bytes) { m_maxResponseBytes = bytes; }
    // The reply body goes to this file instead of memory.
    const std::optional<QString>& downloadDestinationPath() const { return m_destination; }
    void setDownloadDestinationPath(const std::optional<QString>& path) { m_destination = path; }

    // --- may change after queueing (main thread) ---
    bool showAccurateProgress() const { return m_accurateProgress.load(); }
    // On: the receiver's value follows received bytes over the announced
    // length. Off: it is set once, to 1.0, when the request finishes.
    void setShowAccurateProgress(bool on) { m_accurateProgress.store(on); }
    ProgressReceiverRef downloadProgressDelegate() const { return m_receiver; }
    // Sets the maximum of the receiver to 1.0 at once (on the main thread;
    // from another thread the attaching is queued to the main thread).
    void setDownloadProgressDelegate(const ProgressReceiverRef& receiver);
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }
    const QVariantMap& userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariantMap& info) { m_userInfo = info; }
    // An invalid (missing) value does nothing; otherwise sets or replaces the
    // entry and keeps all others.
    void addUserInfoObject(const QVariant& value, const QString& key);
    // Nothing for a key that is empty or only blanks, or a missing entry.
    std::optional<QVariant> userInfoObjectForKey(const QString& key) const;
    // The body parsed as JSON (no options); nothing on a parse error.
    std::optional<QVariant> paramDictionary() const;

    // Cancels the request wherever it is (waiting or running): it fails with
    // HttpErrorCancelled. Nothing once it has ended. Any thread.
    void cancel();

    // --- results (main thread, from the end hook on) ---
    bool isFinished() const { return m_ended; }
    bool isCancelled() const { return m_cancelled; }
    const std::optional<FWError>& error() const { return m_error; }
    int responseStatusCode() const { return m_status; }      // 0 when none came
    QString responseStatusMessage() const { return m_statusMessage; }
    // Headers of the final reply, names as sent; lookup ignores case.
    const QList<QPair<QByteArray, QByteArray>>& responseHeaders() const { return m_responseHeaders; }
    std::optional<QByteArray> responseHeader(const QByteArray& name) const;
    // The reply body after inflation (empty for downloads, whose body is in the file).
    const QByteArray& responseData() const { return m_responseData; }
    // Bytes of the body as received, before inflation.
    qint64 rawResponseLength() const { return m_rawLength; }
    // Whether the reply came gzip- or deflate-compressed.
    bool isResponseCompressed() const { return m_compressed; }
    // The reply data decoded with the declared character set or else the
    // default reply encoding; nothing when there is no body or it does not
    // decode (strictly: no replacement characters). Decoded once, on demand.
    std::optional<QString> responseString() const;
    // The body and its codec, to decode elsewhere.
    ResponseText responseText() const;
    // The length the reply announced (Content-Length), -1 when none; known
    // from the first progress report on.
    qint64 contentLength() const { return m_contentLength; }
    // Bytes received so far (on the wire).
    qint64 totalBytesRead() const { return m_bytesRead; }
    // The address after redirects.
    QUrl effectiveUrl() const { return m_effectiveUrl; }

private:
    explicit HttpRequest(const std::optional<QUrl>& url);
    friend class HttpClient;
    friend class HttpQueue;
    friend struct detail::HttpAccess;
    void applyResult(detail::HttpResult&& result);
    void applyProgress(const detail::HttpProgress& progress);

    std::optional<QUrl> m_url;
    QString m_method = QStringLiteral("GET");
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_postBody;
    bool m_allowCompressed = true;
    std::optional<double> m_timeOut;
    int m_retries = 0;
    QByteArray m_defaultEncoding = "ISO-8859-1";
    qint64 m_maxResponseBytes = ReplyLimit::kDocument;
    std::optional<QString> m_destination;

    std::atomic<bool> m_accurateProgress{false};
    ProgressReceiverRef m_receiver;
    qint64 m_tag = 0;
    QVariantMap m_userInfo;

    // Guarded by the client's lock.
    std::weak_ptr<detail::HttpTransfer> m_transfer;
    bool m_queued = false;

    bool m_ended = false;
    bool m_cancelled = false;
    std::optional<FWError> m_error;
    int m_status = 0;
    QString m_statusMessage;
    QList<QPair<QByteArray, QByteArray>> m_responseHeaders;
    QByteArray m_responseData;
    qint64 m_rawLength = 0;
    bool m_compressed = false;
    qint64 m_contentLength = -1;
    qint64 m_bytesRead = 0;
    QUrl m_effectiveUrl;
    mutable std::optional<std::optional<QString>> m_decoded;
};

// A queue of requests with its own width on the shared client. Made with
// create(); all operations are thread-safe.
class HttpQueue : public std::enable_shared_from_this<HttpQueue> {
public:
    using Hook = std::function<void(const HttpRequestPtr&)>;

    static HttpQueuePtr create();
    ~HttpQueue();  // cancels what is left, without hooks
    HttpQueue(const HttpQueue&) = delete;
    HttpQueue& operator=(const HttpQueue&) = delete;

    // Requests transferring at once (at least 1; 4 unless set).
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    // When set, the first failure cancels every other request of the queue.
    void setShouldCancelAllRequestsOnFailure(bool cancel);
    // A suspended queue starts nothing new. Queues start running.
    void setSuspended(bool suspended);
    void go() { setSuspended(false); }

    void setRequestDidStartHook(Hook hook);
    void setRequestDidFinishHook(Hook hook);
    void setRequestDidFailHook(Hook hook);
    // No hook of this queue is called from now on.
    void clearHooks();

    // Queues the request (ignored when it is already queued or has ended).
    void addOperation(const HttpRequestPtr& request);
    // Fails every waiting and running request with HttpErrorCancelled.
    void cancelAllOperations();
    // Requests waiting or running.
    int requestsCount() const;

private:
    HttpQueue();
    friend class HttpClient;
    Hook hook(int which) const;
    std::shared_ptr<detail::HttpQueueCore> m_core;
};

// The process-wide client: owns the multi handle and the I/O thread (started
// on first use). curl_global_init must have been called (main() does). It is
// never destroyed, so queues may outlive everything else; shutdown() stops
// its thread.
class HttpClient {
public:
    static HttpClient& shared();

    // Time-out of every request that sets none of its own; 60 s built in.
    static void setDefaultTimeOutSeconds(double seconds);
    static double defaultTimeOutSeconds();
    // A transfer that moves fewer than `bytesPerSecond` on average over a
    // window of `windowSeconds` (counted from its start, then window after
    // window) times out, retries included, as if it had gone silent (the
    // inactivity time-out alone lets a trickling server hold it for ever),
    // when all transfers together moved less than that over its window too,
    // or when it got less than a tenth of its fair share of what they moved
    // (their bytes per transfer-second, times its seconds). So transfers that
    // share a slow link go on, each below the floor, and a dead or dripping
    // peer among them still fails. 1024 bytes/s over 60 s built in;
    // 0 bytes/s: no floor. Read at queueing.
    static void setSpeedFloor(double bytesPerSecond, double windowSeconds);
    static double speedFloorBytesPerSecond();
    static double speedFloorWindowSeconds();

    // Stops the I/O thread: running transfers are dropped without hooks and
    // their temporary files removed. Runs by itself when the application
    // object goes (before curl_global_cleanup in main()); later requests are
    // ignored, and queues may still be made, used and destroyed.
    void shutdown();

    // Transfers handed to curl right now (all queues).
    int runningTransferCount() const;

private:
    HttpClient();
    ~HttpClient();
    friend class HttpQueue;
    friend class HttpRequest;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
