#include "shell/ui/ShellResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerShellResources()
{
    Q_INIT_RESOURCE(quillmoor);
}

namespace shell {

void initResources()
{
    static std::once_flag once;
    std::call_once(once, registerShellResources);
}

} // namespace shell
