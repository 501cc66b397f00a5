/*
 * Keeps one controller factory per tab index in a fixed array and runs the matching one at each
 * makeController() call, keeping no controller itself.
 */
#include "shell/ui/TabRegistry.h"

#include "shell/ui/BaseViewController.h"

namespace {
bool inRange(int index)
{
    // std::array's [] checks no bounds, so the methods test here first: 0 to 4 pass, -1 and 5 do
    // not.
    return index >= 0 && index < TabRegistry::kTabCount;
}
} // namespace

TabRegistry& TabRegistry::shared()
{
    static TabRegistry registry;
    return registry;
}

void TabRegistry::registerTab(int index, Factory factory)
{
    if (inRange(index))
        m_factories[index] = std::move(factory);
}

void TabRegistry::unregisterTab(int index)
{
    if (inRange(index))
        m_factories[index] = nullptr;
}

void TabRegistry::clear()
{
    for (Factory& f : m_factories)
        f = nullptr;
}

bool TabRegistry::hasTab(int index) const
{
    return inRange(index) && m_factories[index] != nullptr;
}

BaseViewController* TabRegistry::makeController(int index, QObject* parent) const
{
    if (!inRange(index))
        return nullptr;
    if (m_factories[index])
        return m_factories[index](parent);
    return new BaseViewController(parent);
}
