#pragma once

#include <functional>
#include <memory>

// The thread hand-off, over platform/MainThread.h. Each operation copies the
// block; the optional `keepAlive` is held until the block has run (the object
// on whose behalf it runs). A block must be given; an empty one is ignored.
namespace Flintwell {

using Block = std::function<void()>;
using KeepAlive = std::shared_ptr<const void>;

// A new detached thread per call; returns at once.
void performBlockInBackground(Block block, KeepAlive keepAlive = {});
// On the main thread: runs at once. Elsewhere: queued to the main thread,
// returns without waiting; blocks queued from one thread keep their order.
void performBlockOnMainThread(Block block, KeepAlive keepAlive = {});
// Waits for the block when `waitUntilDone` is true or when on the main thread.
void performBlockOnMainThread(Block block, bool waitUntilDone, KeepAlive keepAlive = {});
// Always queued to the main thread, also from the main thread itself: for
// work that must not run inside the caller's stack, or must wait for what is
// queued already.
void performBlockOnMainThreadLater(Block block, KeepAlive keepAlive = {});
// Runs once after the delay on the calling thread's event loop; a thread
// whose event loop does not run never runs it.
void scheduleBlock(Block block, double delaySeconds, KeepAlive keepAlive = {});
// Calls the block (if any).
void callBlock(const Block& block);

// The read gate for tests (see setReadGateForTesting); main thread only.
Block readGate();
// Called at the start of every performReadInBackground job, on the job's
// thread; tests hold a read with it, or see where it runs. Empty: none.
// Main thread only.
void setReadGateForTesting(Block gate);

// A document read off the main thread (parsing and modelling a document of
// tens of megabytes there would freeze the window): `read` runs on a
// background job, then `done` gets its result on the main thread. `done`
// checks that what it reports to still exists (a QPointer); neither may
// hold anything that must be released on the main thread, since both are
// dropped by the job. After shutdown has begun `done` is not called.
template <class Result>
void performReadInBackground(std::function<Result()> read, std::function<void(Result)> done)
{
    performBlockInBackground([gate = readGate(), read = std::move(read), done = std::move(done)] {
        callBlock(gate);
        Result result = read();
        performBlockOnMainThread([done, result = std::move(result)]() mutable { done(std::move(result)); });
    });
}

} // namespace Flintwell
