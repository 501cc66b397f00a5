#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

#include "platform/HttpClient.h"
#include "platform/MainThread.h"
#include "support/EventLoop.h"
#include "support/TestHttpServer.h"

using namespace platform;
using testsupport::ServeOptions;
using testsupport::TestHttpServer;
using testsupport::runUntil;

namespace {

// Holds a reference to the request, so comparing events by request stays valid after the queue has
// let go of it.
struct Event {
    QString kind;  // "start", "finish", "fail"
    HttpRequestPtr request;
};

// A queue whose hooks write down what happened, in order.
struct RecordingQueue {
    HttpQueuePtr queue = HttpQueue::create();
    std::vector<Event> events;
    explicit RecordingQueue(int width = 4)
    {
        // The hooks below capture this, so the recorder has to stay at its address for as long as
        // the queue can still report.
        queue->setMaxConcurrentOperationCount(width);
        queue->setRequestDidStartHook([this](const HttpRequestPtr& r) { events.push_back({"start", r}); });
        queue->setRequestDidFinishHook([this](const HttpRequestPtr& r) { events.push_back({"finish", r}); });
        queue->setRequestDidFailHook([this](const HttpRequestPtr& r) { events.push_back({"fail", r}); });
    }
    int count(const QString& kind) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.kind == kind; }));
    }
    // Finish and fail are the two ways for a request to end, so this sum is what the tests wait
    // on. A request can end without a start event, which is why starts play no part here.
    int ended() const { return count("finish") + count("fail"); }
    HttpRequestPtr add(const QString& url)
    {
        auto r = HttpRequest::requestWithURL(QUrl(url));
        queue->addOperation(r);
        return r;
    }
};

// Keeps the values in order of arrival, so a test can check both their order and their number. The
// bytes are a running sum in which a negative count takes back what was added before.
class RecordingReceiver : public QObject, public ProgressReceiver {
public:
    QList<double> maxima, values;
    qint64 bytes = 0;
    void setMaxValue(double v) override { maxima.append(v); }
    void setDoubleValue(double v) override { values.append(v); }
    void didReceiveBytes(HttpRequest&, qint64 n) override { bytes += n; }
};

// The letters repeat after 26 bytes, so pattern(28) ends in "ab". Lost, doubled or shifted data
// therefore shows up in a comparison, which a body of one repeated byte would show by its length
// alone.
QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char('a' + i % 26);
    return b;
}

// A file that cannot be opened gives a marker text instead of an empty array, so a missing file is
// not mistaken for an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Restores the client-wide default time-out after a test lowered it.
struct ShortTimeOut {
    // Member initialisers run before the constructor's body, so this reads the old value before
    // the new one is set. The destructor puts it back even when a failed ASSERT leaves the test
    // early.
    double saved = HttpClient::defaultTimeOutSeconds();
    explicit ShortTimeOut(double seconds) { HttpClient::setDefaultTimeOutSeconds(seconds); }
    ~ShortTimeOut() { HttpClient::setDefaultTimeOutSeconds(saved); }
};

// The same for the floor on speed.
struct ShortSpeedFloor {
    double floor = HttpClient::speedFloorBytesPerSecond(), window = HttpClient::speedFloorWindowSeconds();
    ShortSpeedFloor(double bytesPerSecond, double windowSeconds) { HttpClient::setSpeedFloor(bytesPerSecond, windowSeconds); }
    ~ShortSpeedFloor() { HttpClient::setSpeedFloor(floor, window); }
};

// Lookups of one name hang until the test lets them go (or for 10 s at
// most): a name server that does not answer. Every other name goes to the
// real resolver.
constexpr const char* kSlowName = "slow-lookup.invalid";

class SlowLookups {
public:
    static SlowLookups& instance()
    {
        static SlowLookups* const lookups = new SlowLookups;  // resolver threads may outlive the test
        return *lookups;
    }
    int hang()
    {
        std::unique_lock lock(m_mutex);
        ++m_hanging;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
        --m_hanging;
        m_changed.notify_all();
        return EAI_AGAIN;
    }
    // Waits until `count` lookups hang.
    bool waitHanging(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_hanging >= count; });
    }
    int hanging()
    {
        std::lock_guard lock(m_mutex);
        return m_hanging;
    }
    void setReleased(bool released)
    {
        std::lock_guard lock(m_mutex);
        m_released = released;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_hanging = 0;
    bool m_released = false;
};

// Hangs the slow name's lookups while it lives.
struct HangingLookups {
    HangingLookups() { SlowLookups::instance().setReleased(false); }
    ~HangingLookups() { SlowLookups::instance().setReleased(true); }
};

} // namespace

// Stands in for the C library's lookup, for curl's resolver threads too (the
// executable's definition comes first).
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) noexcept
{
    using Lookup = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strcmp(node, kSlowName) == 0)
        return SlowLookups::instance().hang();
    return real(node, service, hints, result);
}

TEST(HttpClient, QueueWidthHoldsBackRequestsUntilASlotFrees)
{
    TestHttpServer server;
    server.serve("/held", "ok", {.hold = true});
    // With three and four requests for two and three slots, each queue has exactly one request
    // left waiting.
    RecordingQueue narrow(2), wide(3);
    for (int i = 0; i < 3; ++i)
        narrow.add(server.url("/held"));
    for (int i = 0; i < 4; ++i)
        wide.add(server.url("/held"));

    // Both queues fill their own slots on the one client: 2 + 3 at once.
    ASSERT_TRUE(server.waitForHeld("/held", 5));
    ASSERT_TRUE(runUntil([&] { return narrow.count("start") == 2 && wide.count("start") == 3; }));
    // Gives a surplus start time to show itself. Checking right after the wait above would miss a
    // request that slips past the width a moment later.
    testsupport::runFor(100);
    EXPECT_EQ(server.heldCount("/held"), 5);
    EXPECT_EQ(narrow.count("start"), 2);
    EXPECT_EQ(wide.count("start"), 3);

    // The test does not know which queue owns the released request, so the next check adds up
    // both. Either queue has one waiting request to move up, which brings the held count from 4
    // back to 5.
    server.release("/held", 1);
    ASSERT_TRUE(runUntil([&] { return narrow.ended() + wide.ended() == 1; }));
    ASSERT_TRUE(server.waitForHeld("/held", 5));  // the freed slot was taken again
    server.release("/held");
    ASSERT_TRUE(runUntil([&] { return narrow.ended() == 3 && wide.ended() == 4; }));
    EXPECT_EQ(narrow.count("finish") + wide.count("finish"), 7);
    // Each request: started exactly once, and before its end.
    for (auto* q : {&narrow, &wide})
        for (size_t i = 0; i < q->events.size(); ++i)
            if (q->events[i].kind == "finish") {
                // Looks for the start of the same request from the beginning of the list. Its
                // position must be below that of the finish, so a start reported late fails here
                // even though it exists.
                auto startAt = std::find_if(q->events.begin(), q->events.end(), [&](const Event& e) {
                    return e.kind == "start" && e.request == q->events[i].request;
                });
                ASSERT_NE(startAt, q->events.end());
                EXPECT_LT(startAt - q->events.begin(), std::ptrdiff_t(i));
            }
}

TEST(HttpClient, RepliesCarryStatusHeadersAndInflatedGzip)
{
    TestHttpServer server;
    // 22 bytes repeated 200 times make 4,400 bytes of very regular text, so the compressed form is
    // sure to be shorter, as the length comparison below needs.
    const QByteArray text = QByteArray("hello, inflated world ").repeated(200);
    server.serve("/gz", text, {.contentType = "text/plain", .gzip = true});
    server.serve("/plain", text, {.status = 503, .contentType = "text/plain"});
    RecordingQueue q;
    auto gz = q.add(server.url("/gz"));
    auto plain = q.add(server.url("/plain"));
    ASSERT_TRUE(runUntil([&] { return q.ended() == 2; }));

    EXPECT_EQ(q.count("finish"), 2);  // the status does not decide for in-memory replies
    EXPECT_TRUE(gz->isResponseCompressed());
    EXPECT_EQ(gz->responseData(), text);
    // The raw length counts the bytes as they were sent, while the response data is already
    // inflated. For the uncompressed reply below the two are equal.
    EXPECT_LT(gz->rawResponseLength(), gz->responseData().size());
    EXPECT_EQ(gz->responseStatusCode(), 200);

    EXPECT_FALSE(plain->isResponseCompressed());
    EXPECT_EQ(plain->responseStatusCode(), 503);
    EXPECT_EQ(plain->rawResponseLength(), text.size());
    EXPECT_EQ(plain->contentLength(), text.size());
    EXPECT_EQ(plain->responseHeader("content-type").value_or(""), "text/plain");
    // Sent by curl's own setting, so that curl inflates.
    EXPECT_EQ(server.requests("/gz").at(0).headers.value("accept-encoding"), "gzip, deflate");
}

TEST(HttpClient, ReplyTextDecodesStrictly)
{
    TestHttpServer server;
    const QString chinese = QStringLiteral("中文插件列表");
    // The expected text is encoded here and not written as bytes, so the request has to decode it
    // back to the same string with its default encoding.
    QStringEncoder gb("GB18030");
    const QByteArray gbBytes = gb.encode(chinese);
    server.serve("/gb", gbBytes, {.contentType = "text/plain"});
    // The charset is quoted and in capitals, and must be understood in that form. The request's
    // default is GB18030, which would turn these UTF-8 bytes into other text.
    server.serve("/utf8", chinese.toUtf8(), {.contentType = "text/plain; charset=\"UTF-8\""});
    // The length is given so that the array is exactly four bytes. The last one, 0x81, opens a
    // multi-byte sequence in GB18030 and nothing follows it.
    server.serve("/bad", QByteArray("ok \x81", 4), {.contentType = "text/plain"});
    server.serve("/latin", "caf\xe9", {.contentType = "text/plain"});
    server.serve("/empty", "", {.contentType = "text/plain"});
    RecordingQueue q;
    std::map<QString, HttpRequestPtr> r;
    for (const char* path : {"/gb", "/utf8", "/bad", "/latin", "/empty"}) {
        auto request = HttpRequest::requestWithURL(QUrl(server.url(path)));
        // This request keeps the client's own default, under which the single byte 0xE9 must come
        // out as é, as it does in Latin-1.
        if (QString(path) != "/latin")
            request->setDefaultResponseEncoding("GB18030");
        q.queue->addOperation(request);
        r[path] = request;
    }
    ASSERT_TRUE(runUntil([&] { return q.ended() == 5; }));
    EXPECT_EQ(r["/gb"]->responseString(), chinese);
    EXPECT_EQ(r["/utf8"]->responseString(), chinese);  // the declared charset wins
    EXPECT_EQ(r["/bad"]->responseString(), std::nullopt);  // a cut sequence: nothing, not U+FFFD
    EXPECT_EQ(r["/latin"]->responseString(), QStringLiteral("café"));
    // An empty body gives no string at all, so callers see the same result as for text that could
    // not be decoded.
    EXPECT_EQ(r["/empty"]->responseString(), std::nullopt);
}

TEST(HttpClient, AddressesOutsideHttpAreRefused)
{
    EXPECT_TRUE(urlFromAddressText("http://127.0.0.1:8/a?b=c"));
    EXPECT_TRUE(urlFromAddressText("https://example.org/%E4%B8%AD"));
    // Spaces, tabs and raw non-ASCII letters are refused and not silently escaped; the same
    // Chinese letter in percent form passed above. Relative text and an address without a host are
    // refused too.
    for (const char* bad : {"", "http://exa mple.org/", "http://example.org/中", "not a url", "/relative/path",
                            "http:///nohost", "http://example.org/a\tb"})
        EXPECT_FALSE(urlFromAddressText(QString::fromUtf8(bad))) << bad;

    TestHttpServer server;
    server.serve("/target", "secret");
    // The first address is plain HTTP, so the check on the request's own address passes. The
    // scheme has to be checked again when the redirect is followed, or a server could make the
    // client read a local file.
    server.serve("/to-file", "", {.status = 302, .headers = {{"Location", "file:///etc/hostname"}}});
    server.serve("/loop", "", {.status = 302, .headers = {{"Location", "/loop"}}});
    server.serve("/moved", "", {.status = 301, .headers = {{"Location", "/target"}}});
    RecordingQueue q;
    // A request without an address can still be queued. It ends through the fail hook like the
    // others, which is why the wait below counts five ends.
    auto noAddress = HttpRequest::requestWithURL(std::nullopt);
    q.queue->addOperation(noAddress);
    auto ftp = q.add("ftp://127.0.0.1/x");
    auto toFile = q.add(server.url("/to-file"));
    auto loop = q.add(server.url("/loop"));
    auto moved = q.add(server.url("/moved"));
    ASSERT_TRUE(runUntil([&] { return q.ended() == 5; }));

    EXPECT_EQ(noAddress->error()->code, HttpErrorUnableToCreateRequest);
    EXPECT_EQ(ftp->error()->code, HttpErrorUnableToCreateRequest);
    EXPECT_TRUE(toFile->error());
    EXPECT_TRUE(loop->error());
    EXPECT_LE(server.requestCount("/loop"), 12);  // capped near 10 redirects
    EXPECT_FALSE(moved->error());
    EXPECT_EQ(moved->responseData(), "secret");
    // After a redirect the effective address is the one that gave the reply, not the one asked
    // for.
    EXPECT_EQ(moved->effectiveUrl().path(), "/target");
    // A request that never got an address never "started".
    EXPECT_FALSE(std::any_of(q.events.begin(), q.events.end(),
                             [&](const Event& e) { return e.kind == "start" && e.request == noAddress; }));
}

TEST(HttpClient, RepliesAreCappedAfterInflatingAndDownloadsAskForNoCompression)
{
    TestHttpServer server;
    // The caps below lie on both sides of this size: 10,000 is too small, and 50,000 matches it
    // exactly and must still pass.
    const QByteArray body = pattern(50000);
    server.serve("/gz", body, {.contentType = "text/plain", .gzip = true});
    server.serve("/plain", body);
    // No Content-Length: only counting while streaming can stop it.
    server.handle("/chunked", [body](const httplib::Request&, httplib::Response& res) {
        // The provider is called again with a growing offset until it reports the end. The last
        // piece is cut to what remains: twelve pieces of 4,096 make 49,152 bytes, which leaves
        // 848.
        res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
            if (offset >= size_t(body.size()))
                sink.done();
            else
                sink.write(body.constData() + offset, std::min<size_t>(4096, size_t(body.size()) - offset));
            return true;
        });
    });
    QTemporaryDir dir;
    RecordingQueue q;
    struct Case {
        const char* path;
        bool toFile;
        qint64 cap;
        std::optional<QByteArray> expected;  // nothing: fails as too large
    };
    // The position in this table also names the destination file. Cases 2 to 5 are the downloads,
    // so the directory must hold four files at the end.
    const std::vector<Case> cases = {
        {"/gz", false, 10000, std::nullopt},  // in memory: counted after inflation
        {"/gz", false, 50000, body},
        {"/gz", true, 10000, testsupport::gzipCompress(body)},  // a download takes the bytes as sent
        {"/plain", true, 10000, std::nullopt},  // announced above the cap
        {"/plain", true, 50000, body},
        {"/chunked", true, 10000, std::nullopt},
        {"/chunked", false, 10000, std::nullopt},
    };
    std::vector<HttpRequestPtr> requests;
    for (size_t i = 0; i < cases.size(); ++i) {
        auto r = HttpRequest::requestWithURL(QUrl(server.url(cases[i].path)));
        r->setMaxResponseBytes(cases[i].cap);
        // The destination already has content, so a refused download can be seen to leave it
        // untouched. The file object goes out of scope, and so closes the file, before the request
        // is queued.
        if (cases[i].toFile) {
            const QString dest = dir.filePath(QString::number(i));
            QFile f(dest);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("earlier copy");
            r->setDownloadDestinationPath(dest);
        }
        q.queue->addOperation(r);
        requests.push_back(r);
    }
    ASSERT_TRUE(runUntil([&] { return q.ended() == int(cases.size()); }));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const HttpRequestPtr& r = requests[i];
        SCOPED_TRACE(testing::Message() << c.path << (c.toFile ? " to a file, cap " : " in memory, cap ") << c.cap);
        // A request refused in memory must give no data at all, not the part that arrived before
        // the cap was reached.
        const QByteArray got = c.toFile ? readAll(dir.filePath(QString::number(i))) : r->responseData();
        if (c.expected) {
            EXPECT_FALSE(r->error());
            EXPECT_EQ(got, *c.expected);
        } else {
            // Stops the test here when there is no error, because the next lines read through it.
            ASSERT_TRUE(r->error());
            EXPECT_EQ(r->error()->code, HttpErrorTooLarge);
            EXPECT_TRUE(r->error()->localizedDescription().contains("too large")) << r->error()->description().toStdString();
            EXPECT_EQ(got, c.toFile ? QByteArray("earlier copy") : QByteArray());
        }
    }
    // The compressed path was asked for three times, by the first three cases. The download among
    // them must not send the header, since its bytes go to disk unchanged.
    const auto logged = server.requests("/gz");
    ASSERT_EQ(logged.size(), 3);
    int asked = 0;
    for (const auto& l : logged)
        asked += l.headers.contains("accept-encoding") ? 1 : 0;
    EXPECT_EQ(asked, 2);  // the two in-memory ones
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);  // no temporary file left
}

TEST(HttpClient, DownloadsReplaceTheDestinationOnlyOnSuccess)
{
    TestHttpServer server;
    const QByteArray body = pattern(300000);
    server.serve("/file.7z", body);
    server.serve("/missing.7z", "<html>not here</html>", {.status = 404, .contentType = "text/html"});
    // The connection closes after 1,000 of 300,000 bytes, so the reply ends early without any
    // stall. That must count as a connection failure and not as a short but complete file.
    server.serve("/cut.7z", body, {.closeAfterBytes = 1000});
    QTemporaryDir dir;
    const QString good = dir.filePath("good.7z"), notFound = dir.filePath("nf.7z"), cut = dir.filePath("cut.7z");
    for (const QString& p : {good, notFound, cut}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier copy");
    }
    RecordingQueue q;
    // All downloads share one queue of width four, so several are open at a time while the others
    // wait.
    auto download = [&](const QString& path, const QString& dest) {
        auto r = HttpRequest::requestWithURL(QUrl(server.url(path)));
        r->setDownloadDestinationPath(dest);
        q.queue->addOperation(r);
        return r;
    };
    auto rGood = download("/file.7z", good);
    auto rNotFound = download("/missing.7z", notFound);
    auto rCut = download("/cut.7z", cut);
    // Small bodies often arrive whole before their file is made; each still
    // lands in its own file.
    QDir().mkpath(dir.filePath("many"));
    for (int i = 0; i < 60; ++i) {
        // Each body depends on its number in both content and length: 12 gives "12" thirteen
        // times, 26 bytes. A body written into the wrong file cannot match.
        server.serve(QStringLiteral("/small/%1").arg(i), QByteArray::number(i).repeated(i + 1));
        download(QStringLiteral("/small/%1").arg(i), dir.filePath(QStringLiteral("many/%1").arg(i)));
    }
    // Three named downloads and sixty small ones.
    ASSERT_TRUE(runUntil([&] { return q.ended() == 63; }));
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(readAll(dir.filePath(QStringLiteral("many/%1").arg(i))), QByteArray::number(i).repeated(i + 1)) << i;
    EXPECT_EQ(QDir(dir.filePath("many")).entryList(QDir::Files | QDir::Hidden).size(), 60);

    EXPECT_FALSE(rGood->error());
    EXPECT_EQ(readAll(good), body);
    EXPECT_TRUE(rGood->responseData().isEmpty());  // the body went to the file
    ASSERT_TRUE(rNotFound->error());
    // For a download the status does decide: a 404 page must not land under the name of the wanted
    // file. In memory, the 503 reply of an earlier test counts as finished.
    EXPECT_EQ(rNotFound->error()->code, HttpErrorBadStatus);
    EXPECT_EQ(rNotFound->responseStatusCode(), 404);
    EXPECT_EQ(readAll(notFound), "earlier copy");
    ASSERT_TRUE(rCut->error());
    EXPECT_EQ(rCut->error()->code, HttpErrorConnectionFailure);
    EXPECT_EQ(readAll(cut), "earlier copy");
    // Only files are listed, so the directory made for the small downloads is not counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);  // no temporary file left
}

TEST(HttpClient, ProgressReachesLiveReceiversOnly)
{
    TestHttpServer server;
    const QByteArray body = pattern(2'000'000);
    server.serve("/file", body);
    server.serve("/held", body, {.hold = true});
    QTemporaryDir dir;
    RecordingQueue q;

    RecordingReceiver receiver;
    auto r = HttpRequest::requestWithURL(QUrl(server.url("/file")));
    r->setDownloadDestinationPath(dir.filePath("a"));
    r->setShowAccurateProgress(true);
    r->setDownloadProgressDelegate(&receiver);
    EXPECT_EQ(receiver.maxima, QList<double>{1.0});  // at once, on attaching
    q.queue->addOperation(r);

    // A receiver that goes away before any data arrives is never called.
    auto gone = new RecordingReceiver;
    auto shared = std::make_shared<RecordingReceiver>();
    auto rGone = HttpRequest::requestWithURL(QUrl(server.url("/held")));
    rGone->setDownloadDestinationPath(dir.filePath("b"));
    rGone->setShowAccurateProgress(true);
    rGone->setDownloadProgressDelegate(gone);
    auto rShared = HttpRequest::requestWithURL(QUrl(server.url("/held")));
    rShared->setDownloadDestinationPath(dir.filePath("c"));
    rShared->setDownloadProgressDelegate(std::shared_ptr<ProgressReceiver>(shared));
    q.queue->addOperation(rGone);
    q.queue->addOperation(rShared);
    // Both requests must be in flight before the receivers go. Deleting one earlier would only
    // test a receiver that vanished before its transfer began.
    ASSERT_TRUE(server.waitForHeld("/held", 2));
    delete gone;
    EXPECT_EQ(shared->maxima, QList<double>{1.0});
    // Drops the test's own reference while the transfer is still held. Losing a receiver must not
    // harm the transfer, so all three requests are expected to finish.
    shared.reset();
    server.release("/held");
    ASSERT_TRUE(runUntil([&] { return q.ended() == 3; }));
    EXPECT_EQ(q.count("finish"), 3);

    ASSERT_FALSE(receiver.values.isEmpty());
    EXPECT_EQ(receiver.values.last(), 1.0);
    // The byte counts must add up to the full body even though the progress values are throttled.
    EXPECT_EQ(receiver.bytes, body.size());
    EXPECT_TRUE(std::is_sorted(receiver.values.begin(), receiver.values.end()));
    for (double v : receiver.values)
        EXPECT_TRUE(v >= 0.0 && v <= 1.0);
    EXPECT_LT(receiver.values.size(), 60);  // throttled, not one per chunk
    EXPECT_EQ(r->contentLength(), body.size());
}

TEST(HttpClient, InactivityTimeOutRetriesFromByteZero)
{
    // Has to come before the requests are made and run, so that they work with the short limit.
    // Being declared first, it is also undone last.
    ShortTimeOut shortTimeOut(0.5);
    TestHttpServer server;
    const QByteArray body = pattern(5000);
    // First attempt: headers and 1200 bytes, then silence; the second goes through.
    server.serve("/flaky", body, {.stallAfterBytes = 1200, .stallAttempts = 1});
    server.serve("/dead", body, {.stallAfterBytes = 10});
    // Two seconds without headers is four times the limit, so the time-out must also run while no
    // reply has begun.
    server.serve("/slow", "late", {.delayBeforeHeadersMs = 2000});
    QTemporaryDir dir;
    RecordingQueue q;
    RecordingReceiver receiver;

    auto flaky = HttpRequest::requestWithURL(QUrl(server.url("/flaky")));
    flaky->setDownloadDestinationPath(dir.filePath("flaky"));
    // Two retries are allowed but one is enough, so the server must see two requests and not
    // three.
    flaky->setNumberOfTimesToRetryOnTimeout(2);
    flaky->setShowAccurateProgress(true);
    flaky->setDownloadProgressDelegate(&receiver);
    q.queue->addOperation(flaky);
    auto dead = HttpRequest::requestWithURL(QUrl(server.url("/dead")));
    dead->setDownloadDestinationPath(dir.filePath("dead"));
    q.queue->addOperation(dead);
    auto slow = q.add(server.url("/slow"));
    ASSERT_TRUE(runUntil([&] { return q.ended() == 3; }));
    server.release("/dead");

    EXPECT_FALSE(flaky->error());
    EXPECT_EQ(readAll(dir.filePath("flaky")), body);  // truncated before the retry
    EXPECT_EQ(server.requestCount("/flaky"), 2);
    // The sum must come to 5,000. Had the first attempt's bytes stayed in, it would be up to
    // 6,200.
    EXPECT_EQ(receiver.bytes, body.size());  // the thrown-away bytes were taken back
    EXPECT_EQ(receiver.values.last(), 1.0);

    ASSERT_TRUE(dead->error());
    EXPECT_EQ(dead->error()->code, HttpErrorTimedOut);  // a stall mid-body
    EXPECT_EQ(server.requestCount("/dead"), 1);  // no retries asked for
    ASSERT_TRUE(slow->error());
    EXPECT_EQ(slow->error()->code, HttpErrorTimedOut);  // silence before the headers
    // The failed download leaves neither a destination nor a partial file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"flaky"});
}

TEST(HttpClient, CancelledQueueFailsEveryRequestAndLeavesNoFiles)
{
    TestHttpServer server;
    server.serve("/held", pattern(1000), {.hold = true});
    server.serve("/stall", pattern(100000), {.stallAfterBytes = 5000});
    QTemporaryDir dir;
    // Two slots for five requests: the stalled one and one held one run, and three wait. The
    // cancel below therefore meets both kinds.
    RecordingQueue q(2);
    std::vector<HttpRequestPtr> requests;
    for (int i = 0; i < 5; ++i) {
        // The first request writes part of its body and then stops, while the others get no data
        // at all.
        auto r = HttpRequest::requestWithURL(QUrl(server.url(i == 0 ? "/stall" : "/held")));
        r->setDownloadDestinationPath(dir.filePath(QStringLiteral("sub/f%1").arg(i)));
        QDir().mkpath(dir.filePath("sub"));
        q.queue->addOperation(r);
        requests.push_back(r);
    }
    ASSERT_TRUE(server.waitForHeld("/held", 1));
    ASSERT_TRUE(runUntil([&] { return q.count("start") == 2; }));
    testsupport::runFor(200);  // the stalled one has written part of its body
    // Beside the destination, under the name that stale-file clean-ups look for.
    const QStringList partial = QDir(dir.filePath("sub")).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(partial.size(), 2) << partial.join(' ').toStdString();  // the held one has its file too
    // The name is a dot, the destination's name, twelve hex digits and ".part", for example
    // ".f0.0123456789ab.part". Only f0 and f1 can appear, since the other three never got a slot.
    for (const QString& name : partial)
        EXPECT_TRUE(QRegularExpression("^\\.f[01]\\.[0-9a-f]{12}\\.part$").match(name).hasMatch()) << name.toStdString();

    q.queue->cancelAllOperations();
    // A caller may therefore cancel from within its own code without its hooks running before the
    // call returns.
    EXPECT_EQ(q.ended(), 0);  // ends are posted, never inline
    ASSERT_TRUE(runUntil([&] { return q.ended() == 5; }));
    EXPECT_EQ(q.count("fail"), 5);
    for (const auto& r : requests) {
        ASSERT_TRUE(r->error());
        // Waiting requests get the same error as running ones, so the hooks need no separate case
        // for them.
        EXPECT_EQ(r->error()->code, HttpErrorCancelled);
        EXPECT_TRUE(r->isCancelled());
    }
    EXPECT_EQ(q.count("start"), 2);  // the three waiting ones never started
    EXPECT_EQ(q.queue->requestsCount(), 0);
    EXPECT_TRUE(QDir(dir.filePath("sub")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    server.release("/held");
    server.release("/stall");
}

TEST(HttpClient, DroppedQueueAndClearedHooksReportNothing)
{
    TestHttpServer server;
    server.serve("/held", "x", {.hold = true});
    QTemporaryDir dir;
    int calls = 0;
    auto counting = [&calls](const HttpRequestPtr&) { ++calls; };
    HttpRequestPtr r1, r2;
    {
        // The test keeps its own reference to the request, so the request outlives the queue and
        // can be asked later whether it has finished.
        auto queue = HttpQueue::create();
        queue->setRequestDidFinishHook(counting);
        queue->setRequestDidFailHook(counting);
        r1 = HttpRequest::requestWithURL(QUrl(server.url("/held")));
        r1->setDownloadDestinationPath(dir.filePath("r1"));
        queue->addOperation(r1);
        ASSERT_TRUE(server.waitForHeld("/held", 1));
    }  // the queue goes with its request in flight
    auto kept = HttpQueue::create();
    kept->setRequestDidFailHook(counting);
    // Starts are counted too. The zero expected at the end thus also requires that this start has
    // not been reported by the time the hooks are cleared.
    kept->setRequestDidStartHook(counting);
    r2 = HttpRequest::requestWithURL(QUrl(server.url("/held")));
    kept->addOperation(r2);
    ASSERT_TRUE(server.waitForHeld("/held", 1));
    kept->clearHooks();
    r2->cancel();
    server.release("/held");
    // No hook can tell of the ends here, so the test asks the requests themselves. Both must still
    // finish, or their transfers would go on without an owner.
    ASSERT_TRUE(runUntil([&] { return r1->isFinished() && r2->isFinished(); }));
    // Leaves time for a report that is already on its way to arrive and be counted.
    testsupport::runFor(50);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(HttpClient::shared().runningTransferCount(), 0);
}

// A cancel racing the I/O thread's start of the same requests: each request
// still ends exactly once, and the queue gives back every slot.
TEST(HttpClient, CancelRacingTheStartEndsEveryRequestOnce)
{
    TestHttpServer server;
    server.serve("/x", "x");
    auto queue = HttpQueue::create();
    // As many slots as a round has requests, so the width does not keep a round's requests away
    // from the I/O thread.
    queue->setMaxConcurrentOperationCount(200);
    // The map is keyed by address. That works because the list below keeps every request alive, so
    // no address is used twice.
    std::map<HttpRequest*, int> ends;
    auto end = [&ends](const HttpRequestPtr& r) { ++ends[r.get()]; };
    queue->setRequestDidFinishHook(end);
    queue->setRequestDidFailHook(end);
    std::vector<HttpRequestPtr> all;
    // Rounds for about a second: the I/O thread is woken by the adds and
    // meets the cancel at every stage of starting them.
    QElapsedTimer clock;
    clock.start();
    // Goes on until both limits are met: at least 20 rounds, which is 4,000 requests, and at least
    // one second.
    for (int round = 0; round < 20 || clock.elapsed() < 1000; ++round) {
        for (int i = 0; i < 200; ++i) {
            auto r = HttpRequest::requestWithURL(QUrl(server.url("/x")));
            queue->addOperation(r);
            all.push_back(r);
        }
        queue->cancelAllOperations();
        // Delivers the reports that are ready before the next round, so ends and new starts also
        // overlap across rounds.
        testsupport::drainEvents();
    }
    // The result is not asserted on purpose: when the wait runs out, the loop below can still say
    // how many requests never ended.
    runUntil([&] { return queue->requestsCount() == 0 && ends.size() == all.size(); }, 10000);
    int neverEnded = 0;
    for (const auto& r : all) {
        const int n = ends.count(r.get()) ? ends[r.get()] : 0;
        EXPECT_LE(n, 1);
        if (n == 0) {
            ++neverEnded;
        } else if (r->error()) {
            EXPECT_EQ(r->error()->code, HttpErrorCancelled);
        }
    }
    EXPECT_EQ(neverEnded, 0) << "of " << all.size();
    EXPECT_EQ(queue->requestsCount(), 0);
}

namespace {

// Writes down on which thread the user information holding it goes.
struct ReleaseProbe {
    std::shared_ptr<std::atomic<int>> offMain, released;
    ~ReleaseProbe()
    {
        // The thread is noted before the release is counted. Once the test sees the full number of
        // releases, the off-main count is final.
        if (!isMainThread())
            ++*offMain;
        ++*released;
    }
};

} // namespace

// Lets the shared pointer be stored in a QVariant. The macro specialises a Qt template, so it
// stands outside the unnamed namespace.
Q_DECLARE_METATYPE(std::shared_ptr<ReleaseProbe>)

// The client's threads never hold the last reference to a request: its user
// information (the callers' blocks and what they capture) goes on the main thread.
TEST(HttpClient, UserInformationIsReleasedOnTheMainThread)
{
    TestHttpServer server;
    server.serve("/x", pattern(3000));
    server.serve("/held", "x", {.hold = true});
    QTemporaryDir dir;
    auto offMain = std::make_shared<std::atomic<int>>(0);
    auto released = std::make_shared<std::atomic<int>>(0);
    int ended = 0;
    auto queue = HttpQueue::create();
    queue->setMaxConcurrentOperationCount(20);
    queue->setRequestDidFinishHook([&ended](const HttpRequestPtr&) { ++ended; });
    queue->setRequestDidFailHook([&ended](const HttpRequestPtr&) { ++ended; });
    auto add = [&](const char* path, int i) {
        auto r = HttpRequest::requestWithURL(QUrl(server.url(path)));
        // Odd numbers download to a file and even ones stay in memory, so both ways of ending a
        // transfer are covered. Adding 1 to the path skips its slash, which gives names such as
        // "x-1".
        if (i % 2)
            r->setDownloadDestinationPath(dir.filePath(QStringLiteral("%1-%2").arg(path + 1).arg(i)));
        // The probe is created directly on the heap. A temporary copied into place would run the
        // destructor as well and add a release that belongs to no request.
        r->addUserInfoObject(QVariant::fromValue(std::shared_ptr<ReleaseProbe>(new ReleaseProbe{offMain, released})),
                             "probe");
        queue->addOperation(r);  // the queue holds the only reference from here on
    };
    // Ends from the I/O thread: finished and failed transfers...
    for (int i = 0; i < 400; ++i)
        add("/x", i);
    ASSERT_TRUE(runUntil([&] { return ended == 400; }, 10000));
    // ... and cancelled ones, running (ended by the I/O thread) and waiting.
    for (int i = 0; i < 40; ++i)
        add("/held", i);
    // Twenty slots are taken, so of the forty requests twenty are running and twenty waiting when
    // the cancel comes.
    ASSERT_TRUE(server.waitForHeld("/held", 20));
    queue->cancelAllOperations();
    server.release("/held");
    // Waits for the releases and not for the ends, since a request can outlive its report for a
    // moment. The 400 transfers and the 40 cancelled ones make 440.
    ASSERT_TRUE(runUntil([&] { return released->load() == 440; }, 10000)) << released->load();
    EXPECT_EQ(offMain->load(), 0);
}

// A hook that runs a nested event loop (a modal alert) does not hold up the
// reports of other requests.
TEST(HttpClient, ReportsGoOnDuringANestedEventLoop)
{
    TestHttpServer server;
    server.serve("/x", "x");
    // Two slots let the second request run while the first one's hook is still busy.
    RecordingQueue q(2);
    bool seenInside = false;
    // Replaces the recorder's own finish hook, so it has to write down the event itself or the
    // count of ends would stay at zero.
    q.queue->setRequestDidFinishHook([&](const HttpRequestPtr& r) {
        q.events.push_back({"finish", r});
        // Only the first report enters the nested loop. The second one arrives inside it, raises
        // the count to 2 and so ends the inner wait; without that, the wait gives up after three
        // seconds and returns false.
        if (q.ended() == 1)
            seenInside = runUntil([&] { return q.ended() == 2; }, 3000);
    });
    q.add(server.url("/x"));
    q.add(server.url("/x"));
    ASSERT_TRUE(runUntil([&] { return q.ended() == 2; }));
    EXPECT_TRUE(seenInside);
}

// A server that stays alive but trickles fails by the floor on speed, long
// before its inactivity time-out; one that keeps above the floor goes on.
TEST(HttpClient, TransfersBelowTheSpeedFloorTimeOut)
{
    EXPECT_EQ(HttpClient::speedFloorBytesPerSecond(), 1024);  // the built-in floor
    EXPECT_EQ(HttpClient::speedFloorWindowSeconds(), 60);
    const ShortSpeedFloor floor(1000, 0.4);
    TestHttpServer server;
    // 100 bytes/s: the whole body would take a minute.
    server.serve("/trickle", pattern(6000), {.trickleBytes = 10, .trickleEveryMs = 100});
    // About 5,000 bytes/s over several windows.
    server.serve("/steady", pattern(6000), {.trickleBytes = 500, .trickleEveryMs = 100});
    QTemporaryDir dir;
    RecordingQueue q;
    auto trickle = HttpRequest::requestWithURL(QUrl(server.url("/trickle")));
    trickle->setDownloadDestinationPath(dir.filePath("trickle"));
    trickle->setNumberOfTimesToRetryOnTimeout(1);
    q.queue->addOperation(trickle);
    auto steady = q.add(server.url("/steady"));
    ASSERT_TRUE(runUntil([&] { return q.ended() == 2; }, 10000));

    ASSERT_TRUE(trickle->error());
    EXPECT_EQ(trickle->error()->code, HttpErrorTimedOut);
    EXPECT_TRUE(trickle->error()->localizedDescription().contains("slower than")) << trickle->error()->description().toStdString();
    EXPECT_EQ(server.requestCount("/trickle"), 2);  // retried as a time-out
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(steady->error());
    EXPECT_EQ(steady->responseData(), pattern(6000));
}

// The floor is on the link, not on each transfer: transfers that share a
// slow link fairly all go on though each is below the floor, a dripping
// peer among them still fails, and so does everything when the whole link
// is below the floor.
TEST(HttpClient, TheSpeedFloorSparesTransfersSharingASlowLink)
{
    const ShortSpeedFloor floor(1000, 0.4);  // 400 bytes a window
    TestHttpServer server;
    struct Peer {
        int count;
        int trickleBytes;  // every 100 ms
        const char* failure = nullptr;  // the reason given, when it fails
    };
    struct Scenario {
        const char* name;
        std::vector<Peer> peers;
    };
    const std::vector<Scenario> scenarios = {
        // 15 at 500 bytes/s each: 7,500 bytes/s on the link.
        {"fifteen share a slow link", {{15, 50}}},
        // 10 bytes/s, a tenth of its share about 47.
        {"one drips among fourteen sharing it", {{14, 50}, {1, 1, "far below its share"}}},
        // 300 bytes/s in all.
        {"the whole link is below the floor", {{3, 10, "all transfers together too"}}},
    };
    const QByteArray body = pattern(1000);
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        RecordingQueue q(20);
        std::vector<std::pair<HttpRequestPtr, const char*>> requests;
        for (const Peer& peer : scenario.peers) {
            const QString path = QStringLiteral("/trickle/%1").arg(peer.trickleBytes);
            server.serve(path, body, {.trickleBytes = peer.trickleBytes, .trickleEveryMs = 100});
            for (int i = 0; i < peer.count; ++i)
                requests.emplace_back(q.add(server.url(path)), peer.failure);
        }
        ASSERT_TRUE(runUntil([&] { return q.ended() == int(requests.size()); }, 15000));
        for (const auto& [request, failure] : requests) {
            if (!failure) {
                EXPECT_FALSE(request->error()) << request->error()->description().toStdString();
                EXPECT_EQ(request->responseData(), body);
            } else {
                ASSERT_TRUE(request->error());
                EXPECT_EQ(request->error()->code, HttpErrorTimedOut);
                const QString text = request->error()->localizedDescription();
                EXPECT_TRUE(text.contains("slower than") && text.contains(failure)) << text.toStdString();
            }
        }
    }
}

// A request that hangs in its name lookup ends at once when cancelled or
// timed out (a retry included), and the transfers queued meanwhile go on
// while the lookup still hangs.
TEST(HttpClient, AHangingLookupHoldsUpNoOtherTransfer)
{
    ShortTimeOut shortTimeOut(0.3);
    TestHttpServer server;
    server.serve("/x", "x");
    const HangingLookups hang;
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "timed out, retried once");
        RecordingQueue q;
        const int before = SlowLookups::instance().hanging();
        auto slow = HttpRequest::requestWithURL(QUrl(QStringLiteral("http://%1/list.xml").arg(kSlowName)));
        if (cancel)
            slow->setTimeOutSeconds(60);
        else
            slow->setNumberOfTimesToRetryOnTimeout(1);
        q.queue->addOperation(slow);
        ASSERT_TRUE(SlowLookups::instance().waitHanging(before + 1));
        if (cancel)
            slow->cancel();
        auto other = q.add(server.url("/x"));
        ASSERT_TRUE(runUntil([&] { return slow->isFinished() && other->isFinished(); }, 5000));
        EXPECT_GT(SlowLookups::instance().hanging(), before);  // all while the lookup still hung
        ASSERT_TRUE(slow->error());
        EXPECT_EQ(slow->error()->code, cancel ? HttpErrorCancelled : HttpErrorTimedOut);
        EXPECT_FALSE(other->error());
        EXPECT_EQ(other->responseData(), "x");
    }
}

// Shutting the client down (the program's quit) leaves a hanging lookup to
// itself instead of waiting for it.
TEST(HttpClient, ShutdownDoesNotWaitForAHangingLookup)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const HangingLookups hang;
            auto queue = HttpQueue::create();
            queue->addOperation(HttpRequest::requestWithURL(QUrl(QStringLiteral("http://%1/x").arg(kSlowName))));
            if (!SlowLookups::instance().waitHanging(1))
                std::_Exit(2);
            HttpClient::shared().shutdown();
            const bool waited = SlowLookups::instance().hanging() == 0;
            std::fputs(waited ? "shutdown waited for the lookup\n" : "shutdown left the lookup\n", stderr);
            std::_Exit(waited ? 1 : 0);
        },
        testing::ExitedWithCode(0), "shutdown left the lookup");
}
