/*
 * Runs HTTPRequestOperations against a local test server along its ways of delivering a result: a
 * completion block, a read function followed by a block, and overridden methods reached through a
 * notification. Outcomes are recorded in plain structs or in a Starter, and the tests pump the
 * event loop until the expected calls arrive before they check them. The blocks hold their
 * recorders by reference, so a recorder has to outlive its request. Where nothing more may arrive,
 * the loop keeps running for a fixed time before the check.
 */
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/MainThread.h"
#include "request/HTTPRequestOperations.h"
#include "support/EventLoop.h"
#include "support/TestHttpServer.h"

using platform::FWError;
using platform::HttpRequestPtr;
using testsupport::ServeOptions;
using testsupport::TestHttpServer;
using testsupport::runUntil;

namespace {

// The two optionals are independent: a service error fills both and a reply without a body fills
// neither. Only calls shows that an outcome has arrived at all.
struct Reply {
    int calls = 0;
    HttpRequestPtr request;
    std::optional<QVariantMap> object;
    std::optional<FWError> error;
    // Stays false on the block road, so the same check for false can serve both roads.
    bool readOnMainThread = false;  // the read road's read
};

// The block refers to r, so r must neither move nor die before the call. A second call would
// overwrite the outcome but still show up in calls.
HTTPRequestOperations::CompleteBlock recordInto(Reply& r)
{
    return [&r](const HttpRequestPtr& request, const std::optional<QVariantMap>& object,
                const std::optional<FWError>& error) {
        ++r.calls;
        r.request = request;
        r.object = object;
        r.error = error;
    };
}

// A starter of the notification road that writes down its override calls.
class Starter : public HTTPRequestOperations {
public:
    QList<QString> calls;  // "ok" or "fail"
    std::optional<QVariantMap> lastObject;
    std::optional<FWError> lastError;
    QStringList changedKeys;
    void requestFailedWithError(const HttpRequestPtr&, const std::optional<FWError>& error) override
    {
        calls.append("fail");
        lastError = error;
    }
    void requestSuccessedWithDictionary(const HttpRequestPtr&, const QVariantMap& reply) override
    {
        calls.append("ok");
        lastObject = reply;
    }
    // Collects every announced key, repeats included, so a test can see that an announcement came
    // exactly once.
    void didChangeValueForKey(const QString& key) override { changedKeys.append(key); }
};

// Keeps all values in order rather than the newest alone, so a test can ask both whether progress
// was reported and where it ended.
class ProgressBar : public QObject, public platform::ProgressReceiver {
public:
    double max = 0;
    QList<double> values;
    void setMaxValue(double v) override { max = v; }
    void setDoubleValue(double v) override { values.append(v); }
};

// The read road: the read keeps what it was given, the block records it.
HttpRequestPtr startReadInto(const QString& url, Reply& r)
{
    return HTTPRequestOperations::startGetRequestWithUrl<Reply>(
        url,
        [](const std::optional<QVariantMap>& object, const std::optional<FWError>& error) {
            // This part runs off the main thread, so it works on its arguments alone and leaves r
            // untouched. The result travels to the block by value.
            return Reply{0, nullptr, object, error, platform::isMainThread()};
        },
        [&r](const HttpRequestPtr& request, Reply read) {
            // The assignment below replaces r as a whole, so the old count is carried over first.
            // Without that a second call would still read 1 and go unnoticed.
            read.calls = r.calls + 1;
            read.request = request;
            r = std::move(read);
        });
}

} // namespace

// Both roads, the block road and the one read off the main thread, give the
// same outcome for each case.
TEST(HTTPRequestOperations, BlockRoadCases)
{
    TestHttpServer server;
    const QString chinese = QStringLiteral("魔兽插件");
    // These bytes are served under a content type that names no charset, so the title comes out
    // right only if decoding falls back to GB18030.
    const QByteArray gbJson = QStringEncoder("GB18030").encode(QStringLiteral(R"({"title":"%1"})").arg(chinese));
    server.serve("/object", R"({"a":1})", {.contentType = "application/json"});
    server.serve("/object500", R"({"a":1})", {.status = 500, .contentType = "application/json"});
    server.serve("/gb", gbJson, {.contentType = "application/json"});
    server.serve("/utf8", QStringLiteral(R"({"title":"%1"})").arg(chinese).toUtf8(),
                 {.contentType = "application/json;charset=utf-8"});
    server.serve("/error42", R"({"error":"42 service is resting"})");
    server.serve("/errorText", R"({"error":"busy, code 42"})");
    server.serve("/errorNumber", R"({"error":-7.9})");
    server.serve("/array", "[1,2]");
    server.serve("/html", "<html><body>Bad gateway</body></html>", {.status = 502, .contentType = "text/html"});
    server.serve("/blank", "   ");
    server.serve("/empty", "");
    server.serve("/undecodable", QByteArray("{\"a\":\"\x81\"}", 8));
    // The connection closes after 5 bytes of a longer body, so this failure belongs to the
    // transfer and not to the reading of the reply.
    server.serve("/cut", R"({"a":"long enough to be cut"})", {.closeAfterBytes = 5});

    // A code of 0 and an empty domain switch off the matching check, so a case with code 0 rests
    // on its domain and on the two flags.
    struct Case {
        const char* path;
        bool hasObject;
        bool hasError;
        qint64 code = 0;
        QString domain = {};
    };
    // The last checks of this test pick rows by position: 2 and 3 for the Chinese titles, 8 for
    // the 502 page, 12 for the cut transfer. New rows therefore go at the end, or those numbers
    // have to move too. A numeric error is cut toward zero, which is why -7.9 gives -7 and not -8.
    const std::vector<Case> cases = {
        {"/object", true, false},                      // 7
        {"/object500", true, false},                   // 7: the status plays no part
        {"/gb", true, false},                          // no charset: GB 18030
        {"/utf8", true, false},                        // declared charset
        {"/error42", true, true, 42, "42 service is resting"},  // 6
        {"/errorText", true, true, 0, "busy, code 42"},
        {"/errorNumber", true, true, -7, "-7.9"},
        {"/array", false, true},                       // 5
        {"/html", false, true},                        // 4
        {"/blank", false, true},                       // 4
        {"/empty", false, false},                      // 2: no body
        {"/undecodable", false, false},                // 2: does not decode
        {"/cut", false, true, platform::HttpErrorConnectionFailure},  // 1
    };
    // Both vectors get their full size up front, because the blocks keep references to the
    // elements and a growing vector would leave those dangling.
    std::vector<Reply> replies(cases.size());
    std::vector<Reply> reads(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        HTTPRequestOperations::startGetRequestWithUrl(server.url(cases[i].path), recordInto(replies[i]));
        startReadInto(server.url(cases[i].path), reads[i]);
    }
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(replies.begin(), replies.end(), [](const Reply& r) { return r.calls > 0; })
               && std::all_of(reads.begin(), reads.end(), [](const Reply& r) { return r.calls > 0; });
    }));
    // The wait above ends as soon as each request has reported once. This extra time lets a
    // repeated call arrive, which the check for exactly one call would then catch.
    testsupport::runFor(30);

    // Walks the cases twice. With 13 cases, 0 to 12 are the block road and 13 to 25 the read road,
    // so i = 15 is row 2, the GB18030 reply, as seen by the read road.
    for (size_t i = 0; i < cases.size() * 2; ++i) {
        const Case& c = cases[i % cases.size()];
        const bool readRoad = i >= cases.size();
        const Reply& r = readRoad ? reads[i % cases.size()] : replies[i];
        SCOPED_TRACE(c.path);
        SCOPED_TRACE(readRoad ? "read off the main thread" : "block road");
        EXPECT_FALSE(r.readOnMainThread);
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.object.has_value(), c.hasObject);
        EXPECT_EQ(r.error.has_value(), c.hasError);
        if (c.code) {
            EXPECT_EQ(r.error->code, c.code);
        }
        if (!c.domain.isEmpty()) {
            EXPECT_EQ(r.error->domain, c.domain);
            EXPECT_EQ(r.error->userInfo, *r.object);  // the whole reply
        }
    }
    for (const std::vector<Reply>* outcomes : {&replies, &reads}) {
        const std::vector<Reply>& r = *outcomes;
        EXPECT_EQ(r[2].object->value("title").toString(), chinese);
        EXPECT_EQ(r[3].object->value("title").toString(), chinese);
        EXPECT_EQ(r[12].error->domain, platform::kHttpErrorDomain);  // the request's own error
        EXPECT_EQ(r[8].request->responseStatusCode(), 502);  // the caller can still read the request
    }
}

TEST(HTTPRequestOperations, ServiceErrorEntries)
{
    // Leading blanks and a plus sign are accepted and reading stops at the first character that is
    // no digit, so this text gives 12. The entry itself is handed back unchanged as both code and
    // message.
    const QVariantMap reply{{"error", QStringLiteral("  +12abc")}};
    EXPECT_TRUE(Service::isServiceError(reply));
    EXPECT_EQ(Service::errorCode(reply), reply.value("error"));
    EXPECT_EQ(Service::errorMessage(reply), reply.value("error"));
    EXPECT_EQ(Service::serviceErrorFromReply(reply).code, 12);
    EXPECT_FALSE(Service::isServiceError({{"result", 1}}));
    // A null error still counts as a service error.
    const QVariantMap nullError{{"error", QVariant::fromValue(nullptr)}};
    EXPECT_TRUE(Service::isServiceError(nullError));
    EXPECT_EQ(Service::serviceErrorFromReply(nullError).code, 0);
    // The number is too large for an int, so the code stops at INT_MAX instead of wrapping round
    // to an unrelated value.
    EXPECT_EQ(Service::serviceErrorFromReply({{"error", QStringLiteral("99999999999")}}).code, INT_MAX);
}

TEST(HTTPRequestOperations, NotificationRoadReachesOnlyItsStarter)
{
    TestHttpServer server;
    server.serve("/ok", R"({"v":1})");
    server.serve("/svc", R"({"error":"3 no"})");
    // Three roles: a registers and starts requests, b registers but starts none, and the third
    // starts one without registering. Only a may be called.
    Starter a, b, unregistered;
    a.registerRequestManagerObserver();
    a.registerRequestManagerObserver();  // still one registration
    b.registerRequestManagerObserver();
    auto r1 = a.startGetRequestWithUrl(server.url("/ok"), 11);
    auto r2 = a.startRequestWithDict({{"q", 1}}, 12, server.url("/svc"));
    unregistered.startGetRequestWithUrl(server.url("/ok"), 13);

    EXPECT_EQ(r1->tag(), 11);
    // The request carries its starter's UUID and nothing else, which lets an observer tell its own
    // requests from those of others.
    EXPECT_EQ(r1->userInfo(), (QVariantMap{{kObserverUUIDKey, a.requestUUID()}}));
    ASSERT_TRUE(runUntil([&] { return a.calls.size() >= 2; }));
    // Gives a second delivery caused by the double registration, or a stray one to the other two
    // starters, time to appear before the counts are checked.
    testsupport::runFor(100);
    EXPECT_EQ(a.calls.size(), 2);
    // The two requests run side by side and may end in either order, so the check asks for
    // presence and not for position.
    EXPECT_TRUE(a.calls.contains("ok"));
    EXPECT_TRUE(a.calls.contains("fail"));
    EXPECT_EQ(a.lastObject->value("v"), 1);
    EXPECT_EQ(a.lastError->domain, "3 no");
    EXPECT_TRUE(b.calls.isEmpty());
    EXPECT_TRUE(unregistered.calls.isEmpty());

    // A notification whose object is no request, or someone else's, is ignored.
    platform::NotificationCenter::defaultCenter().postNotification(kRequestManagerNotification, QString("noise"));
    a.unregisterRequestManagerObserver();
    a.startGetRequestWithUrl(server.url("/ok"), 14);
    // No call is expected here, so there is no condition to wait for and a fixed time has to do.
    testsupport::runFor(200);
    EXPECT_EQ(a.calls.size(), 2);
}

TEST(HTTPRequestOperations, RequestUUIDIsMadeOnceAndAnnounced)
{
    Starter a, b;
    const QString id = a.requestUUID();
    EXPECT_EQ(id.size(), 22);
    EXPECT_EQ(a.requestUUID(), id);
    EXPECT_NE(b.requestUUID(), id);
    // requestUUID() has run twice on a by now, yet there is one entry: the first call makes and
    // announces the id, the second returns the stored one.
    EXPECT_EQ(a.changedKeys, QStringList{kControllerInstanceUUIDKey});
    EXPECT_FALSE(id.contains('='));
}

TEST(HTTPRequestOperations, ProgressReceiverAttachedRightAfterQueueing)
{
    TestHttpServer server;
    server.serve("/list.json", QByteArray(R"({"pad":")") + QByteArray(600000, 'x') + "\"}");
    Reply reply;
    ProgressBar bar;
    auto r = HTTPRequestOperations::startGetRequestWithUrl(server.url("/list.json"), recordInto(reply));
    r->setShowAccurateProgress(true);
    // The request is already queued at this point. Attaching the receiver passes it the maximum of
    // 1.0 straight away, before the event loop runs again.
    r->setDownloadProgressDelegate(&bar);
    EXPECT_EQ(bar.max, 1.0);
    ASSERT_TRUE(runUntil([&] { return reply.calls == 1; }));
    ASSERT_FALSE(bar.values.isEmpty());
    EXPECT_EQ(bar.values.last(), 1.0);
    EXPECT_TRUE(reply.object);
}

TEST(HTTPRequestOperations, DownloadBlockGetsTheSuccessFlag)
{
    TestHttpServer server;
    server.serve("/font.zipx", "zip bytes");
    server.serve("/missing", "nope", {.status = 404});
    QTemporaryDir dir;
    int calls = 0;
    // Each flag starts as the opposite of what is expected, so a block that never set it would
    // fail the test.
    bool ok = false, notFound = true;
    // The folder x does not exist yet, so this also needs the download to make the folder of its
    // target.
    HTTPRequestOperations::startDownloadWithUrl(server.url("/font.zipx"), dir.filePath("x/ARHei.zipx"), nullptr, true,
                                                [&](const HttpRequestPtr&, bool s) { ++calls, ok = s; });
    HTTPRequestOperations::startDownloadWithUrl(server.url("/missing"), dir.filePath("m"), nullptr, true,
                                                [&](const HttpRequestPtr&, bool s) { ++calls, notFound = s; });
    ASSERT_TRUE(runUntil([&] { return calls == 2; }));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(notFound);
    EXPECT_TRUE(QFile::exists(dir.filePath("x/ARHei.zipx")));
    EXPECT_FALSE(QFile::exists(dir.filePath("m")));
}
