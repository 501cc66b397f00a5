// What the program says about its configuration file, as a user meets it:
// the source tabs' status lines and the alerts of 检查更新 and 意见反馈, for a
// file that is missing and for one with a typing mistake.
#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDir>

#include <gtest/gtest.h>

#include "app/Tabs.h"
#include "shell/core/BuildConfig.h"
#include "shell/ui/MainMenu.h"
#include "shell/ui/RootWindowController.h"
#include "shell/ui/TabRegistry.h"
#include "sources/common/FileListTabController.h"
#include "sources/mogu/MoguViewController.h"
#include "support/EventLoop.h"
#include "support/GameFolderTest.h"
#include "support/PrivateHome.h"

namespace {

// The tabs' caches stay apart from the user's and from other tests'.
[[maybe_unused]] ::testing::Environment* const g_home = testsupport::installPrivateHome();

class ConfigurationTest : public testsupport::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        saved = BuildConfig::current();
        TabRegistry::shared().clear();
        registerApplicationTabs(TabRegistry::shared());
        path = dir.filePath("config.json");
    }
    void TearDown() override
    {
        delegate.reset();
        testsupport::drainEvents();
        TabRegistry::shared().clear();
        BuildConfig::setCurrent(saved);
        GameFolderTest::TearDown();
    }

    // Launches, then shows each source tab; what its status line says.
    QStringList sourceTabTips()
    {
        delegate->applicationDidFinishLaunching();
        RootWindowController* root = delegate->rootWindowController();
        QStringList tips;
        for (const int index : {TabRegistry::WowBox, TabRegistry::BigFoot, TabRegistry::Eui, TabRegistry::Mogu}) {
            root->radioGroup()->button(index)->click();
            testsupport::runFor(30);
            BaseViewController* tab = root->existingControllerAtIndex(index);
            if (auto* fileList = qobject_cast<tabs::FileListTabController*>(tab))
                tips << fileList->tip();
            else if (auto* mogu = qobject_cast<MoguViewController*>(tab))
                tips << mogu->tip();
            else
                tips << QStringLiteral("<no tab %1>").arg(index);
        }
        return tips;
    }
    // The alerts of 检查更新 and then of 意见反馈 (title, then message).
    QStringList menuAlerts()
    {
        presenter.alerts.clear();
        delegate->mainMenu()->checkForUpdatesAction()->trigger();
        EXPECT_TRUE(testsupport::runUntil([&] { return !presenter.alerts.isEmpty(); }));
        delegate->mainMenu()->feedbackAction()->trigger();
        return presenter.alertTexts();
    }

    BuildSettings saved;
    QString path;
};

} // namespace

// No file: each text names the key and the whole path where the file is looked for.
TEST_F(ConfigurationTest, AMissingFileIsNamedWithItsWholePath)
{
    ASSERT_EQ(BuildConfig::defaults(), BuildSettings{}) << "built with service addresses";
    ASSERT_TRUE(BuildConfig::loadConfigurationFile(path));
    const QString shown = QDir::toNativeSeparators(path);
    const auto missing = [&](const char* service, const char* key) {
        return QStringLiteral("未配置%1地址（%2 中的 %3）").arg(QString::fromUtf8(service), shown, QLatin1String(key));
    };
    EXPECT_EQ(sourceTabTips(), (QStringList{missing("魔盒服务", "wowboxBaseUrl"), missing("大脚服务", "bigfootBaseUrl"),
                                            missing("EUI服务", "euiDescriptionUrl"), missing("Mogu服务", "moguBaseUrl")}));
    EXPECT_EQ(menuAlerts(), (QStringList{"检查更新失败\n" + missing("更新检查", "updateManifestUrl"),
                                         "意见反馈\n" + missing("意见反馈", "feedbackUrl")}));
}

// One typing mistake (a missing comma): every tab and both menu items say
// the file could not be read, where it is and why, and not "not configured"
// although the key is there.
TEST_F(ConfigurationTest, AMalformedFileSaysItCouldNotBeRead)
{
    ASSERT_EQ(BuildConfig::defaults(), BuildSettings{}) << "built with service addresses";
    ASSERT_TRUE(testsupport::writeFile(path, "{\n  \"feedbackUrl\": \"https://example.org/\"\n  \"moguBaseUrl\": \"http://127.0.0.1:1\"\n}\n"));
    QString error;
    ASSERT_FALSE(BuildConfig::loadConfigurationFile(path, &error));
    EXPECT_EQ(BuildConfig::current(), BuildConfig::defaults());
    const QString head = QStringLiteral("无法读取配置文件 %1（第 3 行第 3 列：").arg(QDir::toNativeSeparators(path));
    EXPECT_TRUE(error.startsWith(head) && error.endsWith(QStringLiteral("）"))) << error.toStdString();
    EXPECT_EQ(sourceTabTips(), (QStringList{error, error, error, error}));
    EXPECT_EQ(menuAlerts(), (QStringList{"检查更新失败\n" + error, "意见反馈\n" + error}));
}
