/*
 * Exercises the shared request manager against local servers: how many requests run at once, what
 * is sent, how a request ends, what is logged and how downloads treat their target files. Tests
 * that start requests pump the event loop until Outcome counters or collected notifications show
 * that they have ended, and only then look at the results. The manager and the client's static
 * defaults outlive a single test, so a test that changes a default puts it back. Blocks and
 * observers point at local recorders, which must live until the last call.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "request/HttpRequestManager.h"
#include "support/EventLoop.h"
#include "support/TestHttpServer.h"

using platform::HttpRequestPtr;
using testsupport::ServeOptions;
using testsupport::TestHttpServer;
using testsupport::runUntil;

namespace {

// Collects the application's log lines while alive.
class LogCapture {
public:
    // A Qt message handler is a plain function pointer, so the lambda cannot capture this and
    // finds the list through a static pointer. For that reason only one LogCapture may be alive at
    // a time.
    LogCapture()
    {
        // Set before the handler is installed, because a message may arrive as soon as the handler
        // is in place.
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            s_lines->append(text);
        });
    }
    ~LogCapture()
    {
        // The old handler comes back before the pointer is cleared. In the other order a message
        // in between would go through a null pointer.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList matching(const QString& part) const { return m_lines.filter(part); }

private:
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Counts the request-manager notifications while alive.
struct NotificationCount {
    QList<HttpRequestPtr> requests;
    platform::NotificationCenter::Token token;
    NotificationCount()
    {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            nullptr, kRequestManagerNotification, [this](const platform::Notification& n) {
                // The pointer form of any_cast gives null for an object of another type, so such a
                // notification is skipped and nothing is thrown.
                if (auto* r = std::any_cast<HttpRequestPtr>(&n.object))
                    requests.append(*r);
            });
    }
    // The observer's function holds this, so it has to be removed before the struct goes away.
    ~NotificationCount() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
};

// Two fields, because success alone cannot tell a request that failed from one that has not ended
// yet.
struct Outcome {
    int calls = 0;
    bool success = false;
};

// The count grows with each call, so a block that ran twice shows as 2. The Outcome must stay in
// place until the request has ended.
HttpRequestManager::Block recordInto(Outcome& o)
{
    return [&o](const HttpRequestPtr&, bool success) {
        ++o.calls;
        o.success = success;
    };
}

HttpRequestManager& manager()
{
    return HttpRequestManager::sharedHttpRequestManager();
}

// The marker keeps a file that cannot be opened apart from an empty one and makes a failed
// comparison easy to read.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(HttpRequestManager, SharedQueueRunsFiveAtOnce)
{
    EXPECT_EQ(&manager(), &HttpRequestManager::sharedHttpRequestManager());
    // Comes after the first use of manager(), since setting up the shared manager is what gives
    // the client this default.
    EXPECT_EQ(platform::HttpClient::defaultTimeOutSeconds(), 60.0);
    TestHttpServer server;
    server.serve("/held", "{}", {.hold = true});
    // One more than may run at once. The size is fixed here because each block keeps a reference
    // to its element.
    std::vector<Outcome> outcomes(6);
    for (auto& o : outcomes)
        manager().startGetRequestWithUrl(server.url("/held"), recordInto(o));
    ASSERT_TRUE(server.waitForHeld("/held", 5));
    // Five held requests prove only the lower bound. The extra time gives a sixth the chance to
    // reach the server if the queue let it through.
    testsupport::runFor(150);
    EXPECT_EQ(server.heldCount("/held"), 5);
    EXPECT_EQ(server.requestCount("/held"), 5);  // the sixth waits in the queue

    // Ending one of the five frees one slot, and the request count goes from 5 to 6. The rest are
    // released only after that, so the sixth start can be put down to this single slot.
    server.release("/held", 1);
    ASSERT_TRUE(runUntil([&] { return server.requestCount("/held") == 6; }));
    server.release("/held");
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.calls == 1; });
    }));
}

TEST(HttpRequestManager, BuildersSetTheFixedConventions)
{
    TestHttpServer server;
    server.serve("/wowplugin/", "{}");
    server.serve("/get", "{}");
    // The first POST below names no address and therefore goes to this default.
    HttpRequestManager::setDefaultPostAddress(server.url("/wowplugin/"));
    Outcome post, get, unserialisable;
    const QVariantMap params{{"name", QStringLiteral("插件")}, {"n", 3}};
    auto rPost = manager().startRequestWithDict(params, recordInto(post));
    auto rGet = manager().startGetRequestWithUrl(server.url("/get"), recordInto(get));
    manager().startRequestWithDict({{"when", QDateTime::currentDateTime()}}, server.url("/get"),
                                   recordInto(unserialisable));
    ASSERT_TRUE(runUntil([&] { return post.calls && get.calls && unserialisable.calls; }));
    // The address is a static setting and would otherwise still point at this test's server after
    // the server is gone. It is reset only once the requests have ended.
    HttpRequestManager::setDefaultPostAddress(std::nullopt);

    const auto sentPost = server.requests("/wowplugin/").at(0);
    EXPECT_EQ(sentPost.method, "POST");
    EXPECT_EQ(sentPost.headers.value("content-type"), "application/json; charset=UTF-8");
    EXPECT_EQ(sentPost.headers.value("accept-encoding"), "gzip, deflate");
    EXPECT_TRUE(sentPost.body.contains('\n'));  // pretty-printed
    // Compared after parsing, so the spacing and key order of the printed text do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(sentPost.body).toVariant().toMap(), params);
    EXPECT_EQ(rPost->timeOutSeconds(), 60.0);

    // The GET and the unserialisable POST ran at once: find each by its method.
    const auto logged = server.requests("/get");
    // An ASSERT and not an EXPECT, because the next lines index both entries and could not go on
    // with fewer.
    ASSERT_EQ(logged.size(), 2);
    const auto& sentGet = logged[0].method == "GET" ? logged[0] : logged[1];
    const auto& sentEmpty = logged[0].method == "GET" ? logged[1] : logged[0];
    EXPECT_EQ(sentGet.method, "GET");
    EXPECT_EQ(sentGet.headers.value("content-type"), "application/json; charset=UTF-8");
    EXPECT_EQ(rGet->defaultResponseEncoding(), "GB18030");
    // Parameters JSON cannot hold: sent all the same, with an empty body.
    EXPECT_EQ(sentEmpty.method, "POST");
    EXPECT_TRUE(sentEmpty.body.isEmpty());
}

TEST(HttpRequestManager, EachRequestEndsInItsBlockOrOneNotification)
{
    TestHttpServer server;
    server.serve("/ok", "{}");
    // This server is started only to get an address and is then stopped, which leaves a port where
    // nothing listens. No fixed port number has to be assumed free.
    TestHttpServer gone;
    const QString refused = gone.url("/nothing");
    gone.stop();
    // Must observe before the first request starts, or an early notification could be missed.
    NotificationCount notes;
    Outcome okBlock, failBlock, badAddress;
    manager().startGetRequestWithUrl(server.url("/ok"), recordInto(okBlock));
    manager().startGetRequestWithUrl(refused, recordInto(failBlock));
    // An address with a blank in it still ends in its block, with false, so callers need no
    // separate path for a malformed address.
    manager().startGetRequestWithUrl(QStringLiteral("http://127.0.0.1/with space"), recordInto(badAddress));
    auto plainOk = manager().startGetRequestWithUrl(server.url("/ok"));
    auto plainFail = manager().startRequestWithDict({}, refused);
    ASSERT_TRUE(runUntil([&] { return okBlock.calls && failBlock.calls && badAddress.calls && notes.requests.size() == 2; }));
    // The wait above stops at the first end of each request. These 50 ms let a repeated block call
    // or an extra notification turn up.
    testsupport::runFor(50);

    EXPECT_EQ(okBlock.calls, 1);
    EXPECT_TRUE(okBlock.success);
    EXPECT_EQ(failBlock.calls, 1);
    EXPECT_FALSE(failBlock.success);
    EXPECT_EQ(badAddress.calls, 1);
    EXPECT_FALSE(badAddress.success);
    // Only the two without a block, each once.
    ASSERT_EQ(notes.requests.size(), 2);
    // The notification carries the same request that the start call returned, so a starter can
    // recognise its own by comparing the two.
    EXPECT_TRUE(notes.requests.contains(plainOk));
    EXPECT_TRUE(notes.requests.contains(plainFail));
    EXPECT_TRUE(plainFail->error());
}

TEST(HttpRequestManager, FinishLogShowsCompressionAndSizes)
{
    TestHttpServer server;
    // The 4000 blanks leave the JSON valid and compress very well, so the compressed size is sure
    // to be below the plain one. The later size comparison relies on this.
    const QByteArray text = QByteArray(R"({"list":"repeated text repeated text"})").repeated(1) + QByteArray(4000, ' ');
    server.serve("/gz", text, {.contentType = "application/json", .gzip = true});
    LogCapture log;
    Outcome o;
    auto r = manager().startGetRequestWithUrl(server.url("/gz"), recordInto(o));
    // Set after the start, yet the finish line shows it, because that line is put together when
    // the request ends.
    r->setTag(7);
    ASSERT_TRUE(runUntil([&] { return o.calls == 1; }));

    const QStringList started = log.matching("start get request with url:");
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0], QStringLiteral("************* start get request with url: %1 ***********").arg(server.url("/gz")));
    const QStringList finished = log.matching("====== request finished =====");
    ASSERT_EQ(finished.size(), 1);
    const QString line = finished[0];
    // The cost differs from run to run, so the line is checked in pieces around it: the fixed
    // beginning, the sizes, and the reply text at the end.
    EXPECT_TRUE(line.startsWith("====== request finished =====tag:7  \n ========= cost:")) << qPrintable(line);
    // rawSize counts the bytes as they were received, still compressed; size counts them after
    // unpacking.
    EXPECT_TRUE(line.contains(QStringLiteral("compress:Yes  rawSize:%1   size:%2   ========= \n")
                                  .arg(r->rawResponseLength())
                                  .arg(text.size())))
        << qPrintable(line);
    EXPECT_LT(r->rawResponseLength(), text.size());
    EXPECT_TRUE(line.endsWith(QString::fromUtf8(text)));
    // "StartDate" joined the stored block, which survived.
    EXPECT_TRUE(r->userInfoObjectForKey(kRequestStartDateKey));
    EXPECT_TRUE(r->userInfoObjectForKey(kRequestBlockKey));
}

// A reply of tens of megabytes is neither decoded nor written out whole.
TEST(HttpRequestManager, FinishLogShowsTheBeginningOfALargeReply)
{
    TestHttpServer server;
    const QByteArray head = QStringLiteral("{\"名\":\"").toUtf8();
    // 3 << 20 is 3145728. With 8 bytes of head, where 名 takes three in UTF-8, and 2 at the end,
    // the body has 3145738 bytes, the number both size checks look for.
    const QByteArray body = head + QByteArray(3 << 20, 'x') + "\"}";
    server.serve("/large", body, {.contentType = "application/json; charset=utf-8"});
    LogCapture log;
    Outcome o;
    manager().startGetRequestWithUrl(server.url("/large"), recordInto(o));
    ASSERT_TRUE(runUntil([&] { return o.calls == 1; }));
    const QStringList finished = log.matching("====== request finished =====");
    ASSERT_EQ(finished.size(), 1);
    const QString line = finished[0];
    // The reply has over three million characters, so this bound holds only if the text was cut.
    // The next two checks show that the beginning is kept and the full size is named.
    EXPECT_LT(line.size(), 20000);
    EXPECT_TRUE(line.contains(QStringLiteral("size:%1   ========= \n{\"名\":\"xxx").arg(body.size()))) << qPrintable(line.left(300));
    EXPECT_TRUE(line.endsWith(QStringLiteral("x… (%1 bytes in all)").arg(body.size()))) << qPrintable(line.right(300));
}

TEST(HttpRequestManager, UserInformationEntries)
{
    // A request without an address is enough here: it is never started, and only its stored
    // entries and body are examined.
    auto r = platform::HttpRequest::requestWithURL(std::nullopt);
    r->addUserInfoObject(QVariant(), "block");  // a missing value changes nothing
    EXPECT_TRUE(r->userInfo().isEmpty());
    r->addUserInfoObject(1, "block");
    r->addUserInfoObject("x", "other");
    r->addUserInfoObject(2, "block");  // replaces, keeps the others
    EXPECT_EQ(r->userInfo(), (QVariantMap{{"block", 2}, {"other", "x"}}));
    r->addUserInfoObject("blank", "  ");
    EXPECT_EQ(r->userInfoObjectForKey("  "), std::nullopt);  // even though the entry exists
    EXPECT_EQ(r->userInfoObjectForKey(""), std::nullopt);
    EXPECT_EQ(r->userInfoObjectForKey("missing"), std::nullopt);
    EXPECT_EQ(r->userInfoObjectForKey("other"), QVariant("x"));

    // paramDictionary() is read back from the post body. A JSON object gives its entries, here a
    // list of two under "a", while text that is not JSON gives nullopt and not an empty
    // dictionary.
    r->setPostBody(R"({"a": [1, 2]})");
    EXPECT_EQ(r->paramDictionary()->toMap().value("a").toList().size(), 2);
    r->setPostBody("not json");
    EXPECT_EQ(r->paramDictionary(), std::nullopt);
}

TEST(HttpRequestManager, DownloadsMakeFoldersAndFailOnErrorStatus)
{
    TestHttpServer server;
    server.serve("/list.xml", "<list/>");
    server.serve("/gone.xml", "<html>404</html>", {.status = 404, .contentType = "text/html"});
    QTemporaryDir dir;
    // None of the folders a, b and c exists yet, so the download has to make the whole chain.
    const QString fresh = dir.filePath("a/b/c/list.xml");
    const QString cached = dir.filePath("cache/list.xml");
    QDir().mkpath(dir.filePath("cache"));
    {
        // The inner scope closes the file, so the old text is on disk before any download starts.
        QFile f(cached);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("cached copy");
    }
    server.serve("/big.zip", QByteArray(5000, 'z'));
    Outcome ok, missing, tooBig, bigGet;
    manager().startDownloadWithUrl(server.url("/list.xml"), fresh, nullptr, false, recordInto(ok));
    manager().startDownloadWithUrl(server.url("/gone.xml"), cached, nullptr, false, recordInto(missing));
    // The last argument is the size limit. The body of 5000 bytes is a single byte over 4999,
    // which tests the limit right at its edge. The plain GET below gets the same limit, without a
    // target file.
    auto rTooBig = manager().startDownloadWithUrl(server.url("/big.zip"), dir.filePath("big.zip"), nullptr, false,
                                                  recordInto(tooBig), 4999);
    auto rBigGet = manager().startGetRequestWithUrl(server.url("/big.zip"), recordInto(bigGet), 4999);
    ASSERT_TRUE(runUntil([&] { return ok.calls && missing.calls && tooBig.calls && bigGet.calls; }));
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(readAll(fresh), "<list/>");
    // The caller's cap holds for both roads.
    EXPECT_FALSE(tooBig.success);
    EXPECT_EQ(rTooBig->error()->code, platform::HttpErrorTooLarge);
    EXPECT_FALSE(QFile::exists(dir.filePath("big.zip")));
    EXPECT_FALSE(bigGet.success);
    EXPECT_EQ(rBigGet->error()->code, platform::HttpErrorTooLarge);
    // Downloads ask for no compressed reply.
    EXPECT_FALSE(server.requests("/list.xml").at(0).headers.contains("accept-encoding"));
    // The error page neither counts as success nor replaces the cached copy.
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(readAll(cached), "cached copy");
    // Hidden files are listed too, so a partial download left beside the cached copy would be
    // noticed.
    EXPECT_EQ(QDir(dir.filePath("cache")).entryList(QDir::Files | QDir::Hidden), QStringList{"list.xml"});
}

TEST(HttpRequestManager, DownloadsUseTheClientTimeOut)
{
    manager();  // sets the 60-second default first
    const double saved = platform::HttpClient::defaultTimeOutSeconds();
    // Short enough for the test to end quickly, and set before the download starts so that the
    // download runs under it.
    platform::HttpClient::setDefaultTimeOutSeconds(0.3);
    TestHttpServer server;
    // The reply stops after 100 of 10000 bytes, so the time-out has to act in the middle of a body
    // and not just while connecting.
    server.serve("/stall.7z", QByteArray(10000, 'x'), {.stallAfterBytes = 100});
    QTemporaryDir dir;
    Outcome o;
    auto r = manager().startDownloadWithUrl(server.url("/stall.7z"), dir.filePath("f.7z"), nullptr, true,
                                            recordInto(o));
    ASSERT_TRUE(runUntil([&] { return o.calls == 1; }));
    // Put back as soon as the request has ended, or slow requests in later tests would fail after
    // 0.3 seconds.
    platform::HttpClient::setDefaultTimeOutSeconds(saved);
    server.release("/stall.7z");
    EXPECT_FALSE(o.success);
    EXPECT_EQ(r->error()->code, platform::HttpErrorTimedOut);
    // The 100 bytes that did arrive must leave nothing behind, neither the target nor a hidden
    // partial file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
