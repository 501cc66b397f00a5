/*
 * Builds HTTP requests, runs them through one shared queue and reports how each one ended. The
 * public start functions set up a request and pass it to queue(), which stores the caller's block
 * in the request's own user information. The queue's hooks then lead to requestStarted and later
 * to requestFinished or requestFailed, and both of these log and end in endRequest. That function
 * finds the block again through the request, so the manager keeps no table of pending calls.
 */
#include "request/HttpRequestManager.h"

#include <QDateTime>
#include <QStringDecoder>

#include <mutex>

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "utility/FWFileManager.h"
#include "utility/FlintwellDictionary.h"

using platform::HttpRequest;
using platform::HttpRequestPtr;

namespace {

// Guards the address below, because the static getter and setter can be called without the manager
// and from different threads. The getter returns a copy, so no caller holds a reference into the
// guarded value.
std::mutex g_addressMutex;
std::optional<QString> g_defaultPostAddress;

constexpr double kTimeOutSeconds = 60.0;

// Shared by the GET and POST forms. Downloads skip it, so they do not ask for a compressed reply.
void setJsonHeaders(HttpRequest& request)
{
    request.addRequestHeader("Content-Type", "application/json; charset=UTF-8");
    request.addRequestHeader("Accept-Encoding", "gzip, deflate");
}

// For the log only: a request whose address gave no URL is written as "(null)" instead of
// dereferencing an empty value.
QString addressText(const HttpRequest& request)
{
    return request.url() ? request.url()->toString() : QStringLiteral("(null)");
}

} // namespace

HttpRequestManager& HttpRequestManager::sharedHttpRequestManager()
{
    // Made once under the initialisation lock of the function-local static.
    static HttpRequestManager manager;
    return manager;
}

HttpRequestManager::HttpRequestManager()
{
    // Before the queue exists: every later request without a time-out of its
    // own (the file updater's too) runs with 60 seconds.
    platform::HttpClient::setDefaultTimeOutSeconds(kTimeOutSeconds);
    m_requestQueue = platform::HttpQueue::create();
    // One failed request must not take unrelated ones on the shared queue down with it.
    m_requestQueue->setShouldCancelAllRequestsOnFailure(false);
    m_requestQueue->setMaxConcurrentOperationCount(5);
    // The hooks are set before go(), so no request can start or end unseen. Without them no block
    // would be called and no notification posted.
    m_requestQueue->setRequestDidStartHook([this](const HttpRequestPtr& r) { requestStarted(r); });
    m_requestQueue->setRequestDidFinishHook([this](const HttpRequestPtr& r) { requestFinished(r); });
    m_requestQueue->setRequestDidFailHook([this](const HttpRequestPtr& r) { requestFailed(r); });
    m_requestQueue->go();
}

HttpRequestManager::~HttpRequestManager()
{
    // The hooks capture this, so they are cleared before the cancelling; a cancelled request then
    // cannot call back into a manager that is being destroyed.
    m_requestQueue->clearHooks();
    m_requestQueue->cancelAllOperations();
}

std::optional<QString> HttpRequestManager::defaultPostAddress()
{
    std::lock_guard lock(g_addressMutex);
    return g_defaultPostAddress;
}

void HttpRequestManager::setDefaultPostAddress(const std::optional<QString>& address)
{
    std::lock_guard lock(g_addressMutex);
    g_defaultPostAddress = address;
}

HttpRequestPtr HttpRequestManager::queue(const HttpRequestPtr& request, Block block)
{
    // An empty block is not stored. The missing key is what later makes endRequest post the
    // notification instead.
    if (block)
        request->addUserInfoObject(QVariant::fromValue(std::move(block)), QString::fromLatin1(kRequestBlockKey));
    // Accurate progress for everything on the shared queue.
    request->setShowAccurateProgress(true);
    m_requestQueue->addOperation(request);
    return request;
}

HttpRequestPtr HttpRequestManager::startRequestWithDict(const QVariantMap& params, const QString& url, Block block)
{
    // Unlike the GET form, this sets neither a reply cap nor a fallback encoding, so the client's
    // own defaults hold for POST replies.
    auto request = HttpRequest::requestWithURL(platform::urlFromAddressText(url));
    request->setTimeOutSeconds(kTimeOutSeconds);
    request->setRequestMethod(QStringLiteral("POST"));
    setJsonHeaders(*request);
    // Parameters JSON cannot hold give an empty body; the request goes all the same.
    request->setPostBody(Flintwell::toJsonDataWithOptions(params, Flintwell::JsonWritingPrettyPrinted)
                             .value_or(QByteArray()));
    return queue(request, std::move(block));
}

HttpRequestPtr HttpRequestManager::startRequestWithDict(const QVariantMap& params, const QString& url)
{
    return startRequestWithDict(params, url, Block());
}

HttpRequestPtr HttpRequestManager::startRequestWithDict(const QVariantMap& params, Block block)
{
    // The address is read at the time of the call; changing the default later does not redirect
    // requests already made.
    return startRequestWithDict(params, defaultPostAddress().value_or(QString()), std::move(block));
}

HttpRequestPtr HttpRequestManager::startRequestWithDict(const QVariantMap& params)
{
    return startRequestWithDict(params, Block());
}

HttpRequestPtr HttpRequestManager::startGetRequestWithUrl(const QString& url, Block block, qint64 maxResponseBytes)
{
    auto request = HttpRequest::requestWithURL(platform::urlFromAddressText(url));
    request->setMaxResponseBytes(maxResponseBytes);
    request->setDefaultResponseEncoding("GB18030");
    request->setTimeOutSeconds(kTimeOutSeconds);
    request->setRequestMethod(QStringLiteral("GET"));
    setJsonHeaders(*request);
    return queue(request, std::move(block));
}

HttpRequestPtr HttpRequestManager::startGetRequestWithUrl(const QString& url)
{
    return startGetRequestWithUrl(url, Block());
}

HttpRequestPtr HttpRequestManager::startDownloadWithUrl(const QString& url, const QString& destinationPath,
                                                        platform::ProgressReceiverRef progressDelegate,
                                                        bool showAccurateProgress, Block completionBlock,
                                                        qint64 maxResponseBytes)
{
    // The exception is caught so that the caller still gets a request back and learns of the
    // failure through the usual ending.
    try {
        FWFileManager::createDirectoriesForFileAtPath(destinationPath);
    } catch (const FWFileManagerException&) {
        // A destination ending in "/" cannot take the file; the transfer fails.
    }
    // No time-out is set here; the default set in the constructor applies.
    auto request = HttpRequest::requestWithURL(platform::urlFromAddressText(url));
    request->setDownloadDestinationPath(destinationPath);
    request->setMaxResponseBytes(maxResponseBytes);
    request->setDownloadProgressDelegate(progressDelegate);
    // queue() turns accurate progress on for every request, so the caller's choice has to be
    // applied after it.
    queue(request, std::move(completionBlock));
    // The caller's flag over the queue's.
    request->setShowAccurateProgress(showAccurateProgress);
    return request;
}

void HttpRequestManager::requestStarted(const HttpRequestPtr& request)
{
    // Upper case makes the comparison independent of how the method was written. Other methods are
    // not logged but still get their start date.
    const QString method = request->requestMethod().toUpper();
    if (method == QLatin1String("GET")) {
        QM_LOG() << QStringLiteral("************* start get request with url: %1 ***********").arg(addressText(*request));
    } else if (method == QLatin1String("POST")) {
        QM_LOG() << QStringLiteral("************* start post request with url: %1 ***********").arg(addressText(*request));
        QM_LOG() << QStringLiteral("************* post body ***********\n%1\n").arg(QString::fromUtf8(request->postBody()));
    }
    // Stamped when the request starts, not when it is queued, so the logged cost leaves out the
    // wait for a free place.
    request->addUserInfoObject(QDateTime::currentDateTime(), QString::fromLatin1(kRequestStartDateKey));
}

namespace {

// The reply's text for the finish log: whole up to a size any reply read
// by eye has, else its beginning and the size, so that a document of tens
// of megabytes is neither decoded nor written out on the main thread.
constexpr qsizetype kLoggedBodyBytes = 16 * 1024;

QString loggedBody(const HttpRequest& request)
{
    const platform::ResponseText body = request.responseText();
    if (body.data.size() <= kLoggedBodyBytes)
        return request.responseString().value_or(QStringLiteral("(null)"));
    // Decoding by hand limits the work to the beginning; responseString() would decode the whole
    // body.
    QStringDecoder decoder(body.codec.constData());
    if (!decoder.isValid())
        return QStringLiteral("(null)");
    // A body of 20000 bytes logs its first 16384 and then "… (20000 bytes in all)"; one of exactly
    // 16384 is logged whole above. The cut may fall inside a multi-byte character, whose partial
    // bytes the decoder holds back.
    return decoder.decode(QByteArrayView(body.data).first(kLoggedBodyBytes))
           + QStringLiteral("… (%1 bytes in all)").arg(body.data.size());
}

} // namespace

void HttpRequestManager::requestFinished(const HttpRequestPtr& request)
{
    // Without a start date the cost is 0; otherwise 1500 ms becomes 1.5 and is logged as "1.500".
    const auto start = request->userInfoObjectForKey(QString::fromLatin1(kRequestStartDateKey));
    const double cost = start ? double(start->toDateTime().msecsTo(QDateTime::currentDateTime())) / 1000.0 : 0.0;
    // All values go into a single arg() call, so a "%1" inside the reply text is not taken for a
    // placeholder.
    QM_LOG() << QStringLiteral("====== request finished =====tag:%1  \n ========= cost:%2 s   compress:%3  "
                               "rawSize:%4   size:%5   ========= \n%6")
                    .arg(QString::number(request->tag()), QString::number(cost, 'f', 3),
                         request->isResponseCompressed() ? QStringLiteral("Yes") : QStringLiteral("No"),
                         QString::number(request->rawResponseLength()),
                         QString::number(request->responseData().size()), loggedBody(*request));
    endRequest(request, true);
}

void HttpRequestManager::requestFailed(const HttpRequestPtr& request)
{
    const QString error = request->error() ? request->error()->description() : QStringLiteral("(null)");
    QM_LOG() << QStringLiteral("======= request failed ======tag:%1  \n\n%2").arg(QString::number(request->tag()), error);
    endRequest(request, false);
}

void HttpRequestManager::endRequest(const HttpRequestPtr& request, bool success)
{
    // Block or notification, never both.
    if (const auto stored = request->userInfoObjectForKey(QString::fromLatin1(kRequestBlockKey))) {
        // The type is checked because user information can hold any value. The block is copied
        // out, so it stays alive while it runs even if the request's entry changes.
        if (stored->metaType() == QMetaType::fromType<Block>())
            if (const Block block = stored->value<Block>())
                block(request, success);
        // An entry under the block key rules out the notification even when it holds no callable
        // block.
        return;
    }
    // Posted for success and failure alike and without the flag, so observers must read the
    // outcome from the request itself.
    platform::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(kRequestManagerNotification),
                                                                   std::any(request));
}
