/*
 * Sends one small launch report to a configured endpoint. The first startWithAppKey() call checks
 * the key and the address, builds the JSON body and queues a POST; its outcome is kept, and later
 * calls just return it. A mutex guards the flags and the queue, so calls may come from several
 * threads.
 */
#include "platform/Analytics.h"

#include "platform/BundleInfo.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>

namespace platform {

Analytics& Analytics::shared()
{
    // Created on first use; the language makes this initialisation thread-safe.
    static Analytics analytics;
    return analytics;
}

bool Analytics::isValidAppKey(const QString& appKey)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{40}$"));
    return pattern.match(appKey).hasMatch();
}

QByteArray Analytics::startupReport(const QString& appKey)
{
    const QJsonObject report{
        {QStringLiteral("appKey"), appKey},
        {QStringLiteral("event"), QStringLiteral("launch")},
        {QStringLiteral("app"), BundleInfo::name()},
        {QStringLiteral("version"), BundleInfo::shortVersion()},
        {QStringLiteral("build"), BundleInfo::version()},
        {QStringLiteral("os"), QSysInfo::productType()},
        {QStringLiteral("osVersion"), QSysInfo::productVersion()},
    };
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

bool Analytics::startWithAppKey(const QString& appKey, const QString& endpoint)
{
    std::lock_guard lock(m_mutex);
    // A second call returns the first one's result, even if its key or endpoint differs.
    if (m_started)
        return m_reporting;
    // Set before the checks, so a refused configuration also counts as started and is not tried or
    // logged again.
    m_started = true;

    if (appKey.isEmpty() || endpoint.isEmpty())
        return false;  // not configured: quiet by design
    // The key itself never goes into the log.
    if (!isValidAppKey(appKey)) {
        QM_LOG() << QStringLiteral("analytics: the application key is not 40 lowercase hex characters; not started");
        return false;
    }
    const std::optional<QUrl> url = urlFromAddressText(endpoint);
    if (!url || (url->scheme() != QLatin1String("https") && url->scheme() != QLatin1String("http"))) {
        QM_LOG() << QStringLiteral("analytics: the endpoint is no http or https address; not started");
        return false;
    }

    const HttpRequestPtr request = HttpRequest::requestWithURL(url);
    request->setRequestMethod(QStringLiteral("POST"));
    request->addRequestHeader("Content-Type", "application/json; charset=UTF-8");
    request->setPostBody(startupReport(appKey));
    request->setTimeOutSeconds(30);
    // Kept in a member so the queue outlives this call.
    m_queue = HttpQueue::create();
    m_queue->setMaxConcurrentOperationCount(1);
    m_queue->addOperation(request);
    // Means the report was queued, not that it arrived; the request's result is not read here.
    m_reporting = true;
    return true;
}

bool Analytics::isStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

bool Analytics::isReporting() const
{
    std::lock_guard lock(m_mutex);
    return m_reporting;
}

void Analytics::resetForTesting()
{
    std::lock_guard lock(m_mutex);
    // Clearing both flags lets the next start run its checks afresh.
    m_started = false;
    m_reporting = false;
    m_queue.reset();
}

} // namespace platform
