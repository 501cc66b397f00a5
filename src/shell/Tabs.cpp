#include "shell/Tabs.h"

#include "local/LocalViewController.h"
#include "shell/ui/TabRegistry.h"
#include "sources/bigfoot/BigfootViewController.h"
#include "sources/eui/EuiViewController.h"
#include "sources/mogu/MoguViewController.h"
#include "sources/wowbox/WowBoxViewController.h"

// Each tab library adds its include and one line below, and links itself into
// the program (target_link_libraries(quillmoor PRIVATE <its library>) in its
// own CMakeLists.txt). A tab without a line shows an empty view.
void registerApplicationTabs(TabRegistry& registry)
{
    (void)registry;
    registry.registerTab(TabRegistry::WowBox, [](QObject* parent) { return new WowBoxViewController(parent); });
    registry.registerTab(TabRegistry::BigFoot, [](QObject* parent) { return new BigfootViewController(parent); });
    registry.registerTab(TabRegistry::Eui, [](QObject* parent) { return new EuiViewController(parent); });
    registry.registerTab(TabRegistry::Mogu, [](QObject* parent) { return new MoguViewController(parent); });
    registry.registerTab(TabRegistry::Local, [](QObject* parent) { return new LocalViewController(parent); });
}
