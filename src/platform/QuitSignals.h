#pragma once

namespace platform {

// From now on SIGTERM and SIGINT end the application as a quit from its menu
// does: QCoreApplication::quit() on the main thread, so the event loop
// returns and the whole shutdown runs. A second signal of the same kind,
// while that shutdown runs, ends the process at once. Call on the main
// thread, once, after the application object is made. Does nothing on
// platforms without POSIX signals.
void quitOnTerminationSignals();

} // namespace platform
