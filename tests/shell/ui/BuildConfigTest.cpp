/*
 * Checks how settings read from a JSON file combine with the built-in defaults, which file is
 * read, how the texts for a missing setting are worded, and when the analytics client sends.
 * BuildConfig holds its settings in static state, so the fixture copies them before a test and
 * puts them back after it. A test writes a file into a temporary folder, loads it and compares the
 * whole settings object. The analytics test resets the shared client between cases and counts the
 * requests that reach a local HTTP server.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "platform/Analytics.h"
#include "shell/core/BuildConfig.h"
#include "support/EventLoop.h"
#include "support/TestHttpServer.h"

namespace {

class BuildConfigTest : public ::testing::Test {
protected:
    void SetUp() override { saved = BuildConfig::current(); }
    void TearDown() override
    {
        BuildConfig::setCurrent(saved);
        // NotConfiguredTextNamesKeyAndFile ends with the variable still set; unsetting it here
        // keeps it from redirecting configurationFilePath() in the next test.
        qunsetenv("QUILLMOOR_CONFIG");
    }
    QString write(const QByteArray& content)
    {
        const QString path = dir.filePath("config.json");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        // The destructor of f flushes and closes the file on return, so the caller can load the
        // path at once.
        return path;
    }
    QTemporaryDir dir;
    BuildSettings saved;
};

} // namespace

TEST_F(BuildConfigTest, FileOverridesTheBuildDefaults)
{
    // The manifest address has a blank at each end and the expected value has none, so loading
    // must trim it. The unknown key must not fail the load.
    const QString path = write(R"({
        "updateManifestUrl": " https://example.org/qlm_ver_check.json ",
        "moguBaseUrl": "http://127.0.0.1:1/mogu",
        "somethingElse": "ignored"
    })");
    ASSERT_TRUE(BuildConfig::loadConfigurationFile(path));
    // Changing just two fields of the defaults makes the comparison also prove that the other
    // fields kept their default values.
    BuildSettings expected = BuildConfig::defaults();
    expected.updateManifestUrl = "https://example.org/qlm_ver_check.json";
    expected.moguBaseUrl = "http://127.0.0.1:1/mogu";
    EXPECT_EQ(BuildConfig::current(), expected);
    EXPECT_EQ(BuildConfig::moguBaseUrl(), "http://127.0.0.1:1/mogu");

    // A later load starts again from the defaults; a missing file is no error.
    ASSERT_TRUE(BuildConfig::loadConfigurationFile(dir.filePath("none.json")));
    EXPECT_EQ(BuildConfig::current(), BuildConfig::defaults());
}

TEST_F(BuildConfigTest, BadFilesLeaveTheDefaults)
{
    // Three kinds of bad content: text that does not parse, valid JSON whose top level is an
    // array, and a number where a string belongs.
    for (const QByteArray& content : {QByteArray("{ not json"), QByteArray("[\"a\"]"),
                                      QByteArray(R"({"feedbackUrl": 12})")}) {
        BuildSettings other;
        // A stale value is made current first, so the test tells "back to the defaults" from "left
        // as it was".
        other.feedbackUrl = "https://stale.example.org/";
        BuildConfig::setCurrent(other);
        QString error;
        EXPECT_FALSE(BuildConfig::loadConfigurationFile(write(content), &error)) << content.constData();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(BuildConfig::current(), BuildConfig::defaults());
    }
}

TEST_F(BuildConfigTest, FileLocation)
{
    qputenv("QUILLMOOR_CONFIG", "/somewhere/quillmoor.json");
    EXPECT_EQ(BuildConfig::configurationFilePath(), "/somewhere/quillmoor.json");
    qunsetenv("QUILLMOOR_CONFIG");
    // Only the end of the path is compared, because the part before it depends on the platform and
    // the user.
    EXPECT_TRUE(BuildConfig::configurationFilePath().endsWith("/Quillmoor/config.json"));
}

// The text of a missing setting names the file the user has to edit.
TEST_F(BuildConfigTest, NotConfiguredTextNamesKeyAndFile)
{
    EXPECT_EQ(BuildConfig::notConfiguredText("魔盒服务", "wowboxBaseUrl"),
              QStringLiteral("未配置魔盒服务地址（config.json 中的 wowboxBaseUrl）"));
    qputenv("QUILLMOOR_CONFIG", "/somewhere/quillmoor.json");
    EXPECT_EQ(BuildConfig::notConfiguredText("更新检查", "updateManifestUrl"),
              QStringLiteral("未配置更新检查地址（quillmoor.json 中的 updateManifestUrl）"));
    // The log text gives the full path, where the text above gives the file name alone.
    EXPECT_EQ(BuildConfig::notConfiguredLogText("更新检查", "updateManifestUrl"),
              QStringLiteral("未配置更新检查地址（/somewhere/quillmoor.json 中的 updateManifestUrl）"));
}

// The analytics client reports only with a well-formed key and an endpoint.
TEST(Analytics, SendsOnlyWhenConfigured)
{
    testsupport::TestHttpServer server;
    server.serve("/collect", "{}", {.contentType = "application/json"});
    // Replacing four of the 40 letters from index 3 with four others gives "aaa0f9eaaa…", still 40
    // characters long, with digits and letters mixed.
    const QString key = QString(40, QChar('a')).replace(3, 4, "0f9e");
    auto& analytics = platform::Analytics::shared();

    struct Case {
        QString key;
        QString endpoint;
    };
    // Each row breaks one condition or more: no key, no endpoint, an upper-case key, a key of 39
    // characters, or an ftp address.
    const Case quiet[] = {{QString(), QString()},
                          {key, QString()},
                          {QString(), server.url("/collect")},
                          {key.toUpper(), server.url("/collect")},
                          {key.left(39), server.url("/collect")},
                          {key, QString("ftp://127.0.0.1:%1/collect").arg(server.port())}};
    for (const Case& c : quiet) {
        analytics.resetForTesting();
        EXPECT_FALSE(analytics.startWithAppKey(c.key, c.endpoint)) << c.key.toStdString() << " " << c.endpoint.toStdString();
        // A refused start still counts as started, so without the reset above the next row would
        // not be judged on its own.
        EXPECT_TRUE(analytics.isStarted());
    }
    // There is no event to wait for when nothing is sent, so the loop runs a while to let a
    // wrongly sent request arrive before the count.
    testsupport::runFor(100);
    EXPECT_EQ(server.requestCount("/collect"), 0);

    analytics.resetForTesting();
    EXPECT_TRUE(analytics.startWithAppKey(key, server.url("/collect")));
    EXPECT_TRUE(analytics.startWithAppKey(QString(), QString()));  // started once; later calls change nothing
    ASSERT_TRUE(testsupport::runUntil([&] { return server.requestCount("/collect") == 1; }));
    const auto sent = server.requests("/collect").first();
    EXPECT_EQ(sent.method, "POST");
    const QVariantMap body = QJsonDocument::fromJson(sent.body).toVariant().toMap();
    EXPECT_EQ(body.value("appKey").toString(), key);
    EXPECT_EQ(body.value("event").toString(), "launch");
    // The client is shared by the process; the reset keeps its started state from reaching later
    // tests.
    analytics.resetForTesting();
}
