#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "platform/HttpClient.h"

// Owner of the one shared request queue (5 at once) through which service
// documents are fetched, JSON requests sent and single files downloaded.
// Controllers go through HTTPRequestOperations rather than calling it.
//
// Each request ends once, on the main thread: with a "block" in its user
// information, that block is called with (request, success); without one, the
// notification kRequestManagerNotification is posted on the default centre
// with the request (std::any holding platform::HttpRequestPtr) as its object.
//
// Address texts must be fully encoded URLs (QUrl::toString(QUrl::FullyEncoded)
// or toEncoded()): a text with a blank or a raw non-ASCII character is no
// address, and its request fails through the failure hook.
class HttpRequestManager {
public:
    using Block = std::function<void(const platform::HttpRequestPtr& request, bool success)>;

    // The one manager; made on first call, which also sets the client's
    // default time-out to 60 seconds.
    static HttpRequestManager& sharedHttpRequestManager();

    HttpRequestManager(const HttpRequestManager&) = delete;
    HttpRequestManager& operator=(const HttpRequestManager&) = delete;
    virtual ~HttpRequestManager();

    // JSON POST: pretty-printed parameters as body (empty when they cannot be
    // serialised), the two fixed headers, 60 s.
    platform::HttpRequestPtr startRequestWithDict(const QVariantMap& params, const QString& url, Block block);
    platform::HttpRequestPtr startRequestWithDict(const QVariantMap& params, const QString& url);
    // To the default address (kDefaultPostAddress).
    platform::HttpRequestPtr startRequestWithDict(const QVariantMap& params, Block block);
    platform::HttpRequestPtr startRequestWithDict(const QVariantMap& params);
    // GET with the two fixed headers, 60 s, GB 18030 for replies without
    // charset; a reply above `maxResponseBytes` after inflating fails.
    platform::HttpRequestPtr startGetRequestWithUrl(const QString& url, Block block,
                                                    qint64 maxResponseBytes = platform::ReplyLimit::kDocument);
    platform::HttpRequestPtr startGetRequestWithUrl(const QString& url);
    // Download to a file (parent folders made first); client defaults, no
    // compressed reply asked for. The block gets true only for a completed
    // transfer with a 2xx status whose body stayed within `maxResponseBytes`.
    platform::HttpRequestPtr startDownloadWithUrl(const QString& url, const QString& destinationPath,
                                                  platform::ProgressReceiverRef progressDelegate,
                                                  bool showAccurateProgress, Block completionBlock,
                                                  qint64 maxResponseBytes = platform::ReplyLimit::kDocument);

    // Hooks of the shared queue (main thread).
    virtual void requestStarted(const platform::HttpRequestPtr& request);
    virtual void requestFinished(const platform::HttpRequestPtr& request);
    virtual void requestFailed(const platform::HttpRequestPtr& request);

    const platform::HttpQueuePtr& requestQueue() const { return m_requestQueue; }

    // The address of the POST forms without one: the WowBox plugin base
    // address, a setting the shell hands over at start-up (this layer does not
    // read the build configuration). Without one those POSTs fail.
    static std::optional<QString> defaultPostAddress();
    static void setDefaultPostAddress(const std::optional<QString>& address);

private:
    HttpRequestManager();
    platform::HttpRequestPtr queue(const platform::HttpRequestPtr& request, Block block);
    void endRequest(const platform::HttpRequestPtr& request, bool success);

    platform::HttpQueuePtr m_requestQueue;
};

inline constexpr const char* kRequestManagerNotification = "com.kre.notification.request_manager";
// User-information keys.
inline constexpr const char* kRequestBlockKey = "block";
inline constexpr const char* kRequestStartDateKey = "StartDate";

Q_DECLARE_METATYPE(HttpRequestManager::Block)
