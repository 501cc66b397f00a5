#pragma once

class TabRegistry;

// Registers the controllers of the tabs that the program links (Tabs.cpp).
void registerApplicationTabs(TabRegistry& registry);
