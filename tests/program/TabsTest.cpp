/*
 * Checks that registerApplicationTabs gives every tab index a factory and that each index yields
 * the controller class of its own source. A single lambda looks up and builds the controllers, and
 * dynamic_cast then tells their classes apart.
 */
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

#include "app/Tabs.h"
#include "local/LocalViewController.h"
#include "shell/ui/TabRegistry.h"
#include "sources/bigfoot/BigfootViewController.h"
#include "sources/eui/EuiViewController.h"
#include "sources/mogu/MoguViewController.h"
#include "sources/wowbox/WowBoxViewController.h"
#include "support/TempDefaults.h"

// The program registers a controller of its own kind for every one of the
// five tabs, in the main window's fixed order.
TEST(ProgramTabs, FiveTabsInTheirFixedOrder)
{
    testsupport::TempDefaults defaults;
    TabRegistry registry;
    registerApplicationTabs(registry);
    QObject parent;
    // The index goes into the failure text because five calls share this check, and its place in
    // the source alone would not tell which tab is absent.
    const auto made = [&](int index) {
        EXPECT_TRUE(registry.hasTab(index)) << index;
        return registry.makeController(index, &parent);
    };
    EXPECT_NE(dynamic_cast<WowBoxViewController*>(made(TabRegistry::WowBox)), nullptr);
    EXPECT_NE(dynamic_cast<BigfootViewController*>(made(TabRegistry::BigFoot)), nullptr);
    EXPECT_NE(dynamic_cast<EuiViewController*>(made(TabRegistry::Eui)), nullptr);
    EXPECT_NE(dynamic_cast<MoguViewController*>(made(TabRegistry::Mogu)), nullptr);
    EXPECT_NE(dynamic_cast<LocalViewController*>(made(TabRegistry::Local)), nullptr);
    EXPECT_EQ(TabRegistry::kTabCount, 5);
}
