#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <any>
#include <functional>
#include <optional>

#include "platform/FWError.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "request/HttpRequestManager.h"

// The request operations every controller uses. Derive from
// HTTPRequestOperations (next to QObject/QWidget) for the tagged notification
// road, requestUUID and the two override points; the block and download
// operations are static and need no derivation.
//
// Block road, called once on the main thread with (request, reply, error):
//   1. the transfer failed:            (request, nothing, request's error)
//   2. no reply text (no body, or it does not decode): (request, nothing, nothing)
//   3-4. text that is no JSON:         (request, nothing, parse error)
//   5. JSON that is no object:         (request, nothing, parse error)
//   6. object with "error":            (request, object, service error)
//   7. otherwise:                      (request, object, nothing)
// The HTTP status plays no part for GET and POST. Capture controllers weakly
// (QPointer) in the blocks.
class HTTPRequestOperations {
public:
    using CompleteBlock = std::function<void(const platform::HttpRequestPtr& request,
                                             const std::optional<QVariantMap>& reply,
                                             const std::optional<platform::FWError>& error)>;
    using DownloadBlock = HttpRequestManager::Block;

    HTTPRequestOperations() = default;
    HTTPRequestOperations(const HTTPRequestOperations&) = delete;
    HTTPRequestOperations& operator=(const HTTPRequestOperations&) = delete;
    virtual ~HTTPRequestOperations();  // unregisters

    // --- block road ---
    // `maxResponseBytes`: the reply's cap after inflating (platform::ReplyLimit);
    // a reply above it fails.
    static platform::HttpRequestPtr startGetRequestWithUrl(const QString& url, CompleteBlock block,
                                                           qint64 maxResponseBytes = platform::ReplyLimit::kDocument);
    static platform::HttpRequestPtr startRequestWithDict(const QVariantMap& params, CompleteBlock block,
                                                         const QString& url);
    // To the manager's default address.
    static platform::HttpRequestPtr startRequestWithDict(const QVariantMap& params, CompleteBlock block);
    // The block gets true only for a completed transfer with a 2xx status
    // whose body stayed within `maxResponseBytes`.
    static platform::HttpRequestPtr startDownloadWithUrl(const QString& url, const QString& destinationPath,
                                                         platform::ProgressReceiverRef progressDelegate,
                                                         bool showAccurateProgress, DownloadBlock block,
                                                         qint64 maxResponseBytes = platform::ReplyLimit::kDocument);

    // --- the block road read off the main thread: for documents of tens of
    //     megabytes, whose parsing, modelling and freeing would freeze the
    //     window. A background job decodes and parses the reply (steps 1
    //     to 6: `read` gets what the block road's block would), runs `read`
    //     on it there, and drops the parsed reply there; `block` gets read's
    //     result on the main thread. `read` runs on that job: it builds
    //     values, it touches no controller. ---
    template <class Result>
    using ReadBlock = std::function<Result(const std::optional<QVariantMap>& reply,
                                           const std::optional<platform::FWError>& error)>;
    template <class Result>
    using ReadCompleteBlock = std::function<void(const platform::HttpRequestPtr& request, Result read)>;
    template <class Result>
    static platform::HttpRequestPtr startGetRequestWithUrl(const QString& url, ReadBlock<Result> read,
                                                           ReadCompleteBlock<Result> block,
                                                           qint64 maxResponseBytes = platform::ReplyLimit::kDocument)
    {
        return startGetRequestReadInBackground(
            url,
            [read = std::move(read)](const std::optional<QVariantMap>& reply,
                                     const std::optional<platform::FWError>& error) {
                return std::any(read(reply, error));
            },
            [block = std::move(block)](const platform::HttpRequestPtr& request, std::any result) {
                block(request, std::any_cast<Result>(std::move(result)));
            },
            maxResponseBytes);
    }

    // --- notification road: the outcome comes to the override points below,
    //     while this object is registered ---
    platform::HttpRequestPtr startGetRequestWithUrl(const QString& url, qint64 tag);
    platform::HttpRequestPtr startRequestWithDict(const QVariantMap& params, qint64 tag, const QString& url);
    platform::HttpRequestPtr startRequestWithDict(const QVariantMap& params, qint64 tag);
    // Registers once (an earlier registration is removed first).
    void registerRequestManagerObserver();
    void unregisterRequestManagerObserver();
    // 22 characters of Base64 of a fresh UUID, made on first use, kept.
    QString requestUUID();
    void onReceiveRequestBack(const platform::Notification& notification);

    // Override points of the notification road; they do nothing here.
    virtual void requestFailedWithError(const platform::HttpRequestPtr& request,
                                        const std::optional<platform::FWError>& error);
    virtual void requestSuccessedWithDictionary(const platform::HttpRequestPtr& request, const QVariantMap& reply);

    // Announces a change of one of this object's values to its observers
    // ("ControllerInstanceUUID" when requestUUID is made); does nothing here.
    virtual void didChangeValueForKey(const QString& key);

    // The reply text of an ended request parsed as in steps 2 to 6 of the
    // block road: (object or nothing, error or nothing).
    static std::pair<std::optional<QVariantMap>, std::optional<platform::FWError>>
    parseReply(const platform::HttpRequest& request);
    // The same for a reply text (nothing: no body, or it does not decode).
    static std::pair<std::optional<QVariantMap>, std::optional<platform::FWError>>
    parseReplyText(const std::optional<QString>& text);

private:
    using AnyReadBlock = std::function<std::any(const std::optional<QVariantMap>& reply,
                                                const std::optional<platform::FWError>& error)>;
    using AnyReadCompleteBlock = std::function<void(const platform::HttpRequestPtr& request, std::any read)>;
    static platform::HttpRequestPtr startGetRequestReadInBackground(const QString& url, AnyReadBlock read,
                                                                    AnyReadCompleteBlock block,
                                                                    qint64 maxResponseBytes);

    std::optional<QString> m_requestUUID;
    std::optional<platform::NotificationCenter::Token> m_observerToken;
};

inline constexpr const char* kObserverUUIDKey = "ObserverUUID";
inline constexpr const char* kControllerInstanceUUIDKey = "ControllerInstanceUUID";

// Reading the error entry the add-on services put into a JSON reply.
namespace Service {

bool isServiceError(const QVariantMap& reply);
// The entry under "error" (invalid when there is none).
QVariant errorCode(const QVariantMap& reply);
QVariant errorMessage(const QVariantMap& reply);
// The error made from a service error reply: domain the "error" value as
// text, code its leading integer, user information the whole reply.
platform::FWError serviceErrorFromReply(const QVariantMap& reply);

} // namespace Service
