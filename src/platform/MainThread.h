#pragma once

#include <functional>
#include <memory>

namespace platform {

using Block = std::function<void()>;

// True on the thread that created the application object.
bool isMainThread();

// Runs the block at once on the main thread; from any other thread queues it
// to the main thread's event loop and returns. Blocks queued from one thread
// run in the order they were queued. A no-op once shutdown has begun.
void performOnMainThread(Block block);

// Always queues, also when called on the main thread (for hooks that must
// never run inside the caller's stack).
void postToMainThread(Block block);

// Like performOnMainThread, but waits for the block when `wait` is true or
// when called on the main thread.
void performOnMainThreadAndWait(Block block, bool wait);

// Starts a new detached thread for the block. The job is counted until it
// returns, so shutdown can wait for running jobs.
void runInBackground(Block block);

// Queues the block on the calling thread's event loop to run once after the
// delay (see timerMilliseconds); a thread without a running event loop never
// runs it.
void scheduleAfterDelay(Block block, double seconds);

// A delay in seconds as a timer's milliseconds: negative, zero and NaN give 0,
// anything above about 23 days (infinity included) gives that.
int timerMilliseconds(double seconds);

// Number of runInBackground jobs still running.
int runningBackgroundJobs();

// Counts as a running background job for as long as any copy lives: for
// jobs on threads of a pool, so that shutdown waits for them as for
// runInBackground jobs. Any thread.
using JobToken = std::shared_ptr<void>;
JobToken beginBackgroundJob();

// Work the user started that closing the main window must not cut off: a
// background job (each runInBackground job holds one), a download (the HTTP
// client holds one per request with a download destination until its end
// hook has run), an update run. The work counts as running until the last
// copy of its token goes; any thread.
using WorkToken = std::shared_ptr<void>;
WorkToken beginWork();
int runningWorkCount();
// The handler is posted to the main thread each time the count drops to
// zero, so what the ending work queued there runs first (and may start more
// work: check runningWorkCount() again). One handler; an empty one removes it.
void setWorkIdleHandler(Block handler);

// From now on main-thread hand-offs are dropped. Waits up to `waitMs` for
// running background jobs (and job tokens) to end. Call before the application object goes.
void beginShutdown(int waitMs = 5000);
bool shutdownBegun();

// Tests start each case with hand-offs enabled again.
void resetShutdownForTesting();

} // namespace platform
