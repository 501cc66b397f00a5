#include "app/Tabs.h"

#include "local/LocalViewController.h"
#include "shell/ui/TabRegistry.h"
#include "sources/bigfoot/BigfootViewController.h"
#include "sources/eui/EuiViewController.h"
#include "sources/mogu/MoguViewController.h"
#include "sources/wowbox/WowBoxViewController.h"

// The program's tabs, in the main window's fixed order. A tab without a line
// here would show an empty view.
void registerApplicationTabs(TabRegistry& registry)
{
    registry.registerTab(TabRegistry::WowBox, [](QObject* parent) { return new WowBoxViewController(parent); });
    registry.registerTab(TabRegistry::BigFoot, [](QObject* parent) { return new BigfootViewController(parent); });
    registry.registerTab(TabRegistry::Eui, [](QObject* parent) { return new EuiViewController(parent); });
    registry.registerTab(TabRegistry::Mogu, [](QObject* parent) { return new MoguViewController(parent); });
    registry.registerTab(TabRegistry::Local, [](QObject* parent) { return new LocalViewController(parent); });
}
