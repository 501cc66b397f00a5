/*
 * Starts requests through the shared request manager and turns each JSON reply into a map, an
 * error or both. Results come back by three roads: parsed and passed to a block; parsed and read
 * in a background job whose result goes to a block; or announced by a notification, which the
 * instance recognises by an identifier it put on the request. The last road reaches the hooks only
 * while the instance is registered as an observer. Downloads go to the manager with their block as
 * it is.
 */
#include "request/HTTPRequestOperations.h"

#include <QJsonDocument>
#include <QUuid>

#include <climits>
#include <unordered_map>

#include "platform/DocumentDepth.h"
#include "platform/LeadingInteger.h"
#include "utility/FlintwellData.h"
#include "utility/FlintwellObject.h"
#include "utility/FlintwellString.h"

using platform::FWError;
using platform::HttpRequest;
using platform::HttpRequestPtr;

namespace {

// Counts Bool as a number, so a caller that wants booleans treated differently has to test for
// them first, as serviceErrorFromReply() does.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// An error on the request itself wins, and the reply is then not parsed. Otherwise the block may
// get a reply and an error together, when the service reported the error in its reply.
void deliver(const HttpRequestPtr& request, const HTTPRequestOperations::CompleteBlock& block)
{
    if (!block)
        return;  // the outcome is dropped
    if (request->error()) {
        block(request, std::nullopt, request->error());
        return;
    }
    const auto [reply, error] = HTTPRequestOperations::parseReply(*request);
    block(request, reply, error);
}

// Adapts a block to the manager's signature. The bool is ignored, because deliver() reads the
// outcome from the request.
HttpRequestManager::Block blockRoad(HTTPRequestOperations::CompleteBlock block)
{
    return [block = std::move(block)](const HttpRequestPtr& request, bool) { deliver(request, block); };
}

} // namespace

// ---------------------------------------------------------------- Service

namespace Service {

// The key's presence alone decides: a reply with "error" set to 0 or null counts as an error too.
bool isServiceError(const QVariantMap& reply)
{
    return reply.contains(QStringLiteral("error"));
}

QVariant errorCode(const QVariantMap& reply)
{
    return reply.value(QStringLiteral("error"));
}

QVariant errorMessage(const QVariantMap& reply)
{
    return reply.value(QStringLiteral("error"));
}

// The error's domain is the text form of the "error" value and its code the numeric form; the
// whole reply travels along. A number 404.7 gives domain "404.7" and code 404.
FWError serviceErrorFromReply(const QVariantMap& reply)
{
    const QVariant value = errorCode(reply);
    QString domain;
    qint32 code = 0;
    if (value.typeId() == QMetaType::QString) {
        domain = value.toString();
        code = platform::leadingDecimalInteger<qint32>(domain);
    } else if (value.typeId() == QMetaType::Bool) {
        domain = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        code = value.toBool() ? 1 : 0;
    } else if (isNumber(value)) {
        const double d = value.toDouble();
        domain = value.toString();
        // Clamped before the cast, since converting a double outside the range of qint32 is
        // undefined; 1e12 becomes INT_MAX.
        code = qint32(std::clamp<double>(std::trunc(d), INT_MIN, INT_MAX));
    } else if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList) {
        // Neither text nor number: its JSON as the text, code 0.
        domain = QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
        if (domain.isEmpty() && value.typeId() == QMetaType::QVariantList)
            domain = QStringLiteral("[]");
    } else {
        domain = QStringLiteral("<null>");
    }
    return FWError(domain, code, reply);
}

} // namespace Service

// ---------------------------------------------------------------- operations

HTTPRequestOperations::~HTTPRequestOperations()
{
    // The registered callback captures a bare this, so it must be gone before the object is.
    unregisterRequestManagerObserver();
}

std::pair<std::optional<QVariantMap>, std::optional<FWError>>
HTTPRequestOperations::parseReply(const HttpRequest& request)
{
    return parseReplyText(request.responseString());
}

std::pair<std::optional<QVariantMap>, std::optional<FWError>>
HTTPRequestOperations::parseReplyText(const std::optional<QString>& text)
{
    // No text at all gives neither reply nor error, so callers must not take a missing error for
    // success.
    if (!text)
        return {std::nullopt, std::nullopt};
    // Filled in beforehand, so that a reply refused for its depth, which never reaches the parser,
    // still comes with an error.
    FWError parseError(QStringLiteral("The reply is not valid JSON"), 3840);
    // A reply nested deeper than any document of ours is refused unbuilt.
    const std::optional<QVariant> parsed =
        platform::jsonDepthWithin(*text) ? Flintwell::toUTF8JsonDictError(*text, &parseError) : std::nullopt;
    if (!parsed)
        return {std::nullopt, parseError};
    // Valid JSON of another kind, such as [1, 2], ends here.
    if (parsed->typeId() != QMetaType::QVariantMap)
        return {std::nullopt, FWError(QStringLiteral("The reply is not a JSON object"), 3840)};
    const QVariantMap reply = parsed->toMap();
    // The one case that returns both parts: the caller gets the error and can still look into the
    // reply.
    if (Service::isServiceError(reply))
        return {reply, Service::serviceErrorFromReply(reply)};
    return {reply, std::nullopt};
}

HttpRequestPtr HTTPRequestOperations::startGetRequestWithUrl(const QString& url, CompleteBlock block,
                                                             qint64 maxResponseBytes)
{
    return HttpRequestManager::sharedHttpRequestManager().startGetRequestWithUrl(url, blockRoad(std::move(block)),
                                                                                 maxResponseBytes);
}

namespace {

// A request whose reply is being read off the main thread, with the block
// its result goes to: both stay on the main thread (a request is released
// there), the job gets the reply's bytes.
struct PendingRead {
    HttpRequestPtr request;
    std::function<void(const HttpRequestPtr&, std::any)> block;
};

// Main thread only; never destroyed (a read still under way at exit stays).
std::unordered_map<quint64, PendingRead>& pendingReads()
{
    static auto* reads = new std::unordered_map<quint64, PendingRead>;
    return *reads;
}

} // namespace

// When the request ends, it is parked with its block in pendingReads() under a fresh id, and the
// job gets only the read function, the error and the text. The id alone comes back with the result
// and finds the entry again.
HttpRequestPtr HTTPRequestOperations::startGetRequestReadInBackground(const QString& url, AnyReadBlock read,
                                                                      AnyReadCompleteBlock block,
                                                                      qint64 maxResponseBytes)
{
    auto ended = [read = std::move(read), block = std::move(block)](const HttpRequestPtr& request, bool) {
        // Shared by all calls and counted up from 1, so two reads under way at once never have the
        // same key.
        static quint64 lastId = 0;
        const quint64 id = ++lastId;
        pendingReads().emplace(id, PendingRead{request, block});
        Flintwell::performReadInBackground<std::any>(
            [read, error = request->error(), text = request->responseText()] {
                // The read function runs for a failed request too, with no reply, so it can build
                // a result for that case.
                if (error)
                    return read(std::nullopt, error);
                // Decoding and parsing both happen inside the job, which keeps the work of a large
                // reply off the main thread.
                const auto [reply, parseError] = parseReplyText(text.decoded());
                return read(reply, parseError);
            },
            [id](std::any result) {
                // The entry leaves the map before the block runs, so the block may start further
                // reads without disturbing it. Without a block the result is dropped, and the
                // entry is released all the same.
                auto pending = pendingReads().extract(id);
                if (!pending.empty() && pending.mapped().block)
                    pending.mapped().block(pending.mapped().request, std::move(result));
            });
    };
    return HttpRequestManager::sharedHttpRequestManager().startGetRequestWithUrl(url, std::move(ended),
                                                                                 maxResponseBytes);
}

HttpRequestPtr HTTPRequestOperations::startRequestWithDict(const QVariantMap& params, CompleteBlock block,
                                                           const QString& url)
{
    return HttpRequestManager::sharedHttpRequestManager().startRequestWithDict(params, url,
                                                                               blockRoad(std::move(block)));
}

HttpRequestPtr HTTPRequestOperations::startRequestWithDict(const QVariantMap& params, CompleteBlock block)
{
    return HttpRequestManager::sharedHttpRequestManager().startRequestWithDict(params, blockRoad(std::move(block)));
}

HttpRequestPtr HTTPRequestOperations::startDownloadWithUrl(const QString& url, const QString& destinationPath,
                                                           platform::ProgressReceiverRef progressDelegate,
                                                           bool showAccurateProgress, DownloadBlock block,
                                                           qint64 maxResponseBytes)
{
    // The block goes through unwrapped: a download's content is not parsed as JSON here.
    return HttpRequestManager::sharedHttpRequestManager().startDownloadWithUrl(
        url, destinationPath, std::move(progressDelegate), showAccurateProgress, std::move(block), maxResponseBytes);
}

namespace {

// The notification road's marks, made before the starter returns (the hooks
// that read them run later on the main thread).
HttpRequestPtr markForStarter(const HttpRequestPtr& request, const QString& uuid, qint64 tag)
{
    request->setUserInfo({{QString::fromLatin1(kObserverUUIDKey), uuid}});
    request->setTag(tag);
    return request;
}

} // namespace

// Takes no block: the outcome arrives in onReceiveRequestBack(), and the hooks can tell requests
// apart by the tag.
HttpRequestPtr HTTPRequestOperations::startGetRequestWithUrl(const QString& url, qint64 tag)
{
    return markForStarter(HttpRequestManager::sharedHttpRequestManager().startGetRequestWithUrl(url), requestUUID(),
                          tag);
}

HttpRequestPtr HTTPRequestOperations::startRequestWithDict(const QVariantMap& params, qint64 tag, const QString& url)
{
    return markForStarter(HttpRequestManager::sharedHttpRequestManager().startRequestWithDict(params, url),
                          requestUUID(), tag);
}

HttpRequestPtr HTTPRequestOperations::startRequestWithDict(const QVariantMap& params, qint64 tag)
{
    return markForStarter(HttpRequestManager::sharedHttpRequestManager().startRequestWithDict(params),
                          requestUUID(), tag);
}

void HTTPRequestOperations::registerRequestManagerObserver()
{
    // Dropping an earlier registration first keeps a second call from leaving two observers, which
    // would run the hooks twice for each request.
    unregisterRequestManagerObserver();
    m_observerToken = platform::NotificationCenter::defaultCenter().addObserver(
        nullptr, QString::fromLatin1(kRequestManagerNotification),
        [this](const platform::Notification& n) { onReceiveRequestBack(n); });
}

void HTTPRequestOperations::unregisterRequestManagerObserver()
{
    if (m_observerToken) {
        platform::NotificationCenter::defaultCenter().removeObserver(*m_observerToken);
        m_observerToken.reset();
    }
}

// Made on first use and then kept, so all requests this instance starts on the notification road
// carry the same identifier.
QString HTTPRequestOperations::requestUUID()
{
    if (!m_requestUUID) {
        const QByteArray bytes = QUuid::createUuid().toRfc4122();
        // Sixteen bytes take 24 base64 characters, the last two of them padding; the first 22 hold
        // the whole value.
        m_requestUUID = Flintwell::base64Encoding(bytes).value_or(QString()).left(22);
        didChangeValueForKey(QString::fromLatin1(kControllerInstanceUUIDKey));
    }
    return *m_requestUUID;
}

void HTTPRequestOperations::onReceiveRequestBack(const platform::Notification& notification)
{
    // The pointer form of any_cast gives null instead of throwing when the notification carries
    // something else. Without an identifier this instance has marked no request yet, so none can
    // be its own.
    const auto* held = std::any_cast<HttpRequestPtr>(&notification.object);
    if (!held || !*held || !m_requestUUID)
        return;
    const HttpRequestPtr request = *held;
    const auto observer = request->userInfoObjectForKey(QString::fromLatin1(kObserverUUIDKey));
    // The notification is not addressed to one instance, so requests with another identifier, or
    // with none, are passed over here.
    if (!observer || observer->typeId() != QMetaType::QString || observer->toString() != *m_requestUUID)
        return;
    if (request->error()) {
        requestFailedWithError(request, request->error());
        return;
    }
    const auto [reply, error] = parseReply(*request);
    // A reply that carries a service error counts as failed, although it was parsed.
    if (reply && !error)
        requestSuccessedWithDictionary(request, *reply);
    else
        requestFailedWithError(request, error);
}

// The error can be empty: a request that ended without an error but has no reply text also comes
// here.
void HTTPRequestOperations::requestFailedWithError(const HttpRequestPtr&, const std::optional<FWError>&) {}

void HTTPRequestOperations::requestSuccessedWithDictionary(const HttpRequestPtr&, const QVariantMap&) {}

void HTTPRequestOperations::didChangeValueForKey(const QString&) {}
