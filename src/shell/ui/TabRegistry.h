#pragma once

#include <array>
#include <functional>

class BaseViewController;
class QObject;

// Which controller each main-window tab gets. The tab order is fixed; a source
// or the Local library registers a factory for its index once at start-up
// (src/app/Tabs.cpp for the program, a fixture for tests). A tab without a
// factory shows an empty view of BaseViewController.
class TabRegistry {
public:
    enum Index { WowBox = 0, BigFoot = 1, Eui = 2, Mogu = 3, Local = 4 };
    static constexpr int kTabCount = 5;

    // Makes the tab's controller with the given QObject parent.
    using Factory = std::function<BaseViewController*(QObject* parent)>;

    // The registry the main window uses.
    static TabRegistry& shared();

    // Replaces an earlier factory of the index; an index outside 0 to 4 is ignored.
    void registerTab(int index, Factory factory);
    void unregisterTab(int index);
    void clear();
    bool hasTab(int index) const;

    // The registered controller, or an empty BaseViewController when the
    // index has no factory; nothing for an index outside 0 to 4.
    BaseViewController* makeController(int index, QObject* parent) const;

private:
    std::array<Factory, kTabCount> m_factories;
};
