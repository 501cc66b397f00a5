#include "utility/FlintwellObject.h"

#include "platform/MainThread.h"

namespace Flintwell {

namespace {

// The block and the object it runs for travel together until it has run.
platform::Block wrap(Block block, KeepAlive keepAlive)
{
    return [block = std::move(block), keepAlive = std::move(keepAlive)] { callBlock(block); };
}

// Main thread only: read when a read job starts, and copied into it.
Block g_readGate;

} // namespace

void performBlockInBackground(Block block, KeepAlive keepAlive)
{
    if (block)
        platform::runInBackground(wrap(std::move(block), std::move(keepAlive)));
}

void performBlockOnMainThread(Block block, KeepAlive keepAlive)
{
    if (block)
        platform::performOnMainThread(wrap(std::move(block), std::move(keepAlive)));
}

void performBlockOnMainThread(Block block, bool waitUntilDone, KeepAlive keepAlive)
{
    if (block)
        platform::performOnMainThreadAndWait(wrap(std::move(block), std::move(keepAlive)), waitUntilDone);
}

void performBlockOnMainThreadLater(Block block, KeepAlive keepAlive)
{
    if (block)
        platform::postToMainThread(wrap(std::move(block), std::move(keepAlive)));
}

void scheduleBlock(Block block, double delaySeconds, KeepAlive keepAlive)
{
    if (block)
        platform::scheduleAfterDelay(wrap(std::move(block), std::move(keepAlive)), delaySeconds);
}

void callBlock(const Block& block)
{
    if (block)
        block();
}

Block readGate()
{
    return g_readGate;
}

void setReadGateForTesting(Block gate)
{
    g_readGate = std::move(gate);
}

} // namespace Flintwell
