#pragma once

class TabRegistry;

// Registers the controllers of the program's five tabs.
void registerApplicationTabs(TabRegistry& registry);
