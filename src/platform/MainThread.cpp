/*
 * Hands blocks to the main thread's event loop, runs others on detached threads, and keeps two
 * counts: jobs that shutdown waits for, and work whose end fires the idle handler. Queued
 * hand-offs pass through queueToMain(), which checks the shutdown flag and the application object
 * under one lock. Both counts are held by shared tokens that add one when made and subtract one
 * when their last copy goes. beginShutdown() first stops hand-offs, then waits for the job count.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Guards the application object against going away while a background thread
// queues to it: queueing and shutdown take the same lock.
std::mutex g_postMutex;
bool g_shutdown = false;

std::mutex g_jobsMutex;
std::condition_variable g_jobsDone;
int g_jobs = 0;

std::atomic<int> g_work{0};
std::mutex g_idleMutex;
Block g_idleHandler;

// Returns false when the block was dropped, so that a caller who means to wait knows it will never
// run.
bool queueToMain(Block block)
{
    std::lock_guard lock(g_postMutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (g_shutdown || !app)
        return false;
    QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
    return true;
}

} // namespace

bool isMainThread()
{
    // Without an application object no thread counts as main; performOnMainThread() then drops the
    // block in queueToMain().
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void performOnMainThread(Block block)
{
    if (!block)
        return;
    if (isMainThread()) {
        if (!shutdownBegun())
            block();
        return;
    }
    queueToMain(std::move(block));
}

void postToMainThread(Block block)
{
    if (block)
        queueToMain(std::move(block));
}

void performOnMainThreadAndWait(Block block, bool wait)
{
    if (!block)
        return;
    if (isMainThread() || !wait) {
        performOnMainThread(std::move(block));
        return;
    }
    // Shared with the block, because the waiter may leave at shutdown while the block is still
    // queued or running.
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto done = std::make_shared<bool>(false);
    auto ran = queueToMain([block = std::move(block), state, done] {
        block();
        std::lock_guard lock(state->first);
        *done = true;
        state->second.notify_all();
    });
    if (!ran)
        return;
    // Beginning a shutdown does not signal this condition, so the loop looks again every 50 ms.
    std::unique_lock lock(state->first);
    // Shutdown drops queued blocks; stop waiting when it begins.
    while (!*done && !shutdownBegun())
        state->second.wait_for(lock, std::chrono::milliseconds(50));
}

JobToken beginBackgroundJob()
{
    struct Job {
        Job()
        {
            std::lock_guard lock(g_jobsMutex);
            ++g_jobs;
        }
        ~Job()
        {
            std::lock_guard lock(g_jobsMutex);
            --g_jobs;
            g_jobsDone.notify_all();
        }
    };
    return std::make_shared<Job>();
}

void runInBackground(Block block)
{
    if (!block)
        return;
    // The tokens are taken on the calling thread, so the job is counted before this function
    // returns.
    std::thread([block = std::move(block), job = beginBackgroundJob(), work = beginWork()]() mutable {
        block();
        // Released before the job token, so the idle handler is posted while shutdown still waits
        // for this job.
        work.reset();
        job.reset();
    }).detach();
}

void scheduleAfterDelay(Block block, double seconds)
{
    if (!block)
        return;
    QTimer::singleShot(timerMilliseconds(seconds), std::move(block));
}

int timerMilliseconds(double seconds)
{
    // Checked before converting: an out-of-range double-to-int conversion is undefined.
    constexpr double kMaxMs = 2.0e9;
    if (!(seconds > 0))  // NaN too
        return 0;
    const double ms = seconds * 1000.0;
    return ms >= kMaxMs ? int(kMaxMs) : int(ms);
}

WorkToken beginWork()
{
    struct Hold {
        Hold() { g_work.fetch_add(1); }
        ~Hold()
        {
            // fetch_sub gives the count before the subtraction: 1 means this was the last hold.
            if (g_work.fetch_sub(1) != 1)
                return;
            Block handler;
            {
                std::lock_guard lock(g_idleMutex);
                handler = g_idleHandler;
            }
            postToMainThread(std::move(handler));
        }
    };
    return std::make_shared<Hold>();
}

int runningWorkCount()
{
    return g_work.load();
}

void setWorkIdleHandler(Block handler)
{
    std::lock_guard lock(g_idleMutex);
    g_idleHandler = std::move(handler);
}

int runningBackgroundJobs()
{
    std::lock_guard lock(g_jobsMutex);
    return g_jobs;
}

void beginShutdown(int waitMs)
{
    {
        // Released before the wait below: a job that queues a block needs this lock to come to its
        // end.
        std::lock_guard lock(g_postMutex);
        g_shutdown = true;
    }
    std::unique_lock lock(g_jobsMutex);
    g_jobsDone.wait_for(lock, std::chrono::milliseconds(waitMs), [] { return g_jobs == 0; });
}

bool shutdownBegun()
{
    std::lock_guard lock(g_postMutex);
    return g_shutdown;
}

void resetShutdownForTesting()
{
    std::lock_guard lock(g_postMutex);
    g_shutdown = false;
}

} // namespace platform
