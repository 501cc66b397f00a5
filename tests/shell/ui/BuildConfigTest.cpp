/*
 * Pins how BuildConfig reads its JSON configuration file and what it says when a setting is
 * missing or the file is unusable, then checks when the analytics client sends its launch report.
 * The configuration tests write a temporary file, load it and compare BuildConfig's process-wide
 * state with the build defaults. That state holds both the settings and the problem of the last
 * load, so the fixture saves and restores around each test. The analytics test also works on a
 * shared object, which it resets before each start it wants judged afresh, and counts what reaches
 * a local HTTP server.
 */
#include <gtest/gtest.h>

#include <QDir>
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
    // Setting the saved settings back also forgets a recorded file problem, so a test that ends on
    // a bad load does not change the texts the next one sees.
    void TearDown() override
    {
        BuildConfig::setCurrent(saved);
        qunsetenv("QUILLMOOR_CONFIG");
    }
    // Every call replaces the same config.json, so a path taken once stays valid for later
    // contents. The QFile closes on return, which flushes the content before the caller loads it.
    QString write(const QByteArray& content)
    {
        const QString path = dir.filePath("config.json");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }
    QTemporaryDir dir;
    BuildSettings saved;
};

} // namespace

TEST_F(BuildConfigTest, FileOverridesTheBuildDefaults)
{
    // The spaces around the first address are trimmed on loading, and an unknown key does not make
    // the load fail.
    const QString path = write(R"({
        "updateManifestUrl": " https://example.org/qlm_ver_check.json ",
        "moguBaseUrl": "http://127.0.0.1:1/mogu",
        "somethingElse": "ignored"
    })");
    ASSERT_TRUE(BuildConfig::loadConfigurationFile(path));
    // Starting from the defaults keeps the comparison valid whatever the build sets, and shows
    // that keys absent from the file keep their default.
    BuildSettings expected = BuildConfig::defaults();
    expected.updateManifestUrl = "https://example.org/qlm_ver_check.json";
    expected.moguBaseUrl = "http://127.0.0.1:1/mogu";
    EXPECT_EQ(BuildConfig::current(), expected);
    EXPECT_EQ(BuildConfig::moguBaseUrl(), "http://127.0.0.1:1/mogu");

    // A later load starts again from the defaults; a missing file is no error.
    ASSERT_TRUE(BuildConfig::loadConfigurationFile(dir.filePath("none.json")));
    EXPECT_EQ(BuildConfig::current(), BuildConfig::defaults());
}

// A file that cannot be used leaves the defaults, and says where and why in
// every not-configured text until the next load.
TEST_F(BuildConfigTest, BadFilesLeaveTheDefaultsAndSayWhy)
{
    // Columns count characters from 1, not UTF-8 bytes: in the second case the quote that stands
    // where a colon is due follows two spaces, a three-character key and a space, hence column 7.
    // The last case puts a valid address before the bad value, to show that nothing of a rejected
    // file is applied.
    const struct {
        QByteArray content;
        QString reason;  // empty: Qt's own words, only the start is checked
        QString reasonHead;
    } cases[] = {
        {"{ not json", {}, QStringLiteral("第 1 行第 3 列：")},
        {"{\n  \"a\": \"中文\",\n  \"键\" \"c\"\n}", {}, QStringLiteral("第 3 行第 7 列：")},
        {"[\"a\"]", QStringLiteral("内容不是 JSON 对象"), {}},
        {R"({"feedbackUrl": 12})", QStringLiteral("feedbackUrl 的值不是文本"), {}},
        {R"({"moguBaseUrl": "http://127.0.0.1:1", "feedbackUrl": null})", QStringLiteral("feedbackUrl 的值不是文本"), {}},
    };
    const QString path = QDir::toNativeSeparators(dir.filePath("config.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        // A leftover value is planted before each load; without it, a failed load that simply kept
        // the current settings could pass the defaults check below.
        BuildSettings other;
        other.feedbackUrl = "https://stale.example.org/";
        BuildConfig::setCurrent(other);
        QString error;
        EXPECT_FALSE(BuildConfig::loadConfigurationFile(write(c.content), &error));
        EXPECT_EQ(BuildConfig::current(), BuildConfig::defaults());
        // With no problem recorded the reason is empty, which fails either branch below.
        const QString reason = BuildConfig::configurationFileProblem().value_or(QString());
        if (c.reason.isEmpty())
            EXPECT_TRUE(reason.startsWith(c.reasonHead) && reason.size() > c.reasonHead.size()) << reason.toStdString();
        else
            EXPECT_EQ(reason, c.reason);
        const QString text = QStringLiteral("无法读取配置文件 %1（%2）").arg(path, reason);
        EXPECT_EQ(error, text);
        EXPECT_EQ(BuildConfig::unreadableFileText(), text);
        EXPECT_EQ(BuildConfig::notConfiguredText("魔盒服务", "wowboxBaseUrl"), text);
        // The log still names the key the feature lacks.
        EXPECT_EQ(BuildConfig::notConfiguredLogText("魔盒服务", "wowboxBaseUrl"),
                  QStringLiteral("未配置魔盒服务地址（%1 中的 wowboxBaseUrl）").arg(path));
    }

    // A folder where the file should be cannot be opened.
    QDir(dir.path()).mkdir("folder.json");
    // Unlike a missing file, which loads as success, something that exists but cannot be opened is
    // a failure.
    EXPECT_FALSE(BuildConfig::loadConfigurationFile(dir.filePath("folder.json")));
    EXPECT_TRUE(BuildConfig::notConfiguredText("魔盒服务", "wowboxBaseUrl")
                    .startsWith(QStringLiteral("无法读取配置文件 %1（").arg(QDir::toNativeSeparators(dir.filePath("folder.json")))));

    // A good load, or settings set directly, forget the problem.
    ASSERT_TRUE(BuildConfig::loadConfigurationFile(write("{}")));
    EXPECT_EQ(BuildConfig::configurationFileProblem(), std::nullopt);
    EXPECT_EQ(BuildConfig::notConfiguredText("魔盒服务", "wowboxBaseUrl"),
              QStringLiteral("未配置魔盒服务地址（%1 中的 wowboxBaseUrl）").arg(path));
    // Records a problem again, so that the next check shows setCurrent clearing it.
    EXPECT_FALSE(BuildConfig::loadConfigurationFile(write("[]")));
    BuildConfig::setCurrent(BuildSettings{});
    EXPECT_EQ(BuildConfig::configurationFileProblem(), std::nullopt);
}

TEST_F(BuildConfigTest, FileLocation)
{
    qputenv("QUILLMOOR_CONFIG", "/somewhere/quillmoor.json");
    EXPECT_EQ(BuildConfig::configurationFilePath(), "/somewhere/quillmoor.json");
    qunsetenv("QUILLMOOR_CONFIG");
    // Only the end is compared, because the leading folders depend on the user and platform.
    EXPECT_TRUE(BuildConfig::configurationFilePath().endsWith("/Quillmoor/config.json"));
}

// The text of a missing setting names the key and the file's whole path:
// the one loaded, else where it is looked for.
TEST_F(BuildConfigTest, NotConfiguredTextNamesKeyAndFile)
{
    qputenv("QUILLMOOR_CONFIG", "/somewhere/quillmoor.json");
    EXPECT_EQ(BuildConfig::notConfiguredText("更新检查", "updateManifestUrl"),
              QStringLiteral("未配置更新检查地址（%1 中的 updateManifestUrl）")
                  .arg(QDir::toNativeSeparators("/somewhere/quillmoor.json")));
    const QString missing = dir.filePath("none.json");
    // The variable is still set here, so this shows the loaded path taking precedence over it.
    ASSERT_TRUE(BuildConfig::loadConfigurationFile(missing));
    EXPECT_EQ(BuildConfig::notConfiguredText("魔盒服务", "wowboxBaseUrl"),
              QStringLiteral("未配置魔盒服务地址（%1 中的 wowboxBaseUrl）").arg(QDir::toNativeSeparators(missing)));
    EXPECT_EQ(BuildConfig::notConfiguredLogText("魔盒服务", "wowboxBaseUrl"),
              BuildConfig::notConfiguredText("魔盒服务", "wowboxBaseUrl"));
}

// The analytics client reports only with a well-formed key and an endpoint.
TEST(Analytics, SendsOnlyWhenConfigured)
{
    testsupport::TestHttpServer server;
    server.serve("/collect", "{}", {.contentType = "application/json"});
    // Still 40 characters, now mixing digits and lower-case letters: aaa0f9eaaa and so on.
    const QString key = QString(40, QChar('a')).replace(3, 4, "0f9e");
    auto& analytics = platform::Analytics::shared();

    struct Case {
        QString key;
        QString endpoint;
    };
    // Apart from the first pair, each case spoils one thing: endpoint missing, key missing, key in
    // upper case, key one character short, or a scheme other than HTTP.
    const Case quiet[] = {{QString(), QString()},
                          {key, QString()},
                          {QString(), server.url("/collect")},
                          {key.toUpper(), server.url("/collect")},
                          {key.left(39), server.url("/collect")},
                          {key, QString("ftp://127.0.0.1:%1/collect").arg(server.port())}};
    for (const Case& c : quiet) {
        // A refused start still counts as started, so without the reset the later cases would not
        // be judged on their own values.
        analytics.resetForTesting();
        EXPECT_FALSE(analytics.startWithAppKey(c.key, c.endpoint)) << c.key.toStdString() << " " << c.endpoint.toStdString();
        EXPECT_TRUE(analytics.isStarted());
    }
    // Reports travel through the event loop; counting at once would give zero even if one were on
    // its way.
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
    // Leaves the shared client unstarted, so no later test inherits this key and endpoint.
    analytics.resetForTesting();
}
