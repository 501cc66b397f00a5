#pragma once

#include <functional>

namespace testsupport {

// Runs the event loop until `condition` holds or `timeoutMs` passes; returns
// whether it held. Queued main-thread blocks are delivered meanwhile.
bool runUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the event loop for the given time, delivering what is queued.
void runFor(int ms);

// Delivers everything queued right now without waiting.
void drainEvents();

} // namespace testsupport
