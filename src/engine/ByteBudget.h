#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// A number of bytes that several threads share out: each takes what it may
// write before it starts and gives it back when done, waiting while the rest
// is taken. Requests are served in the order they came. A request larger
// than the whole budget is cut to it, so it runs, alone.
namespace engine {

class ByteBudget {
public:
    explicit ByteBudget(qint64 limit) : m_limit(qMax<qint64>(1, limit)) {}
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    // Blocks until `bytes` (at least 1, at most the limit) are free; gives
    // what was taken, to be handed back to release.
    qint64 acquire(qint64 bytes);
    void release(qint64 taken);

    qint64 limit() const;
    // A new limit applies to the requests that come after it.
    void setLimit(qint64 limit);
    // What is taken now, and the most that was taken at once since the last
    // resetPeak.
    qint64 held() const;
    qint64 peak() const;
    // Requests waiting for their share.
    int waiting() const;
    void resetPeak();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_limit;
    qint64 m_held = 0;
    qint64 m_peak = 0;
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
};

// Takes from a budget for as long as it lives.
class ByteBudgetShare {
public:
    ByteBudgetShare(ByteBudget& budget, qint64 bytes) : m_budget(budget), m_taken(budget.acquire(bytes)) {}
    ~ByteBudgetShare() { m_budget.release(m_taken); }
    ByteBudgetShare(const ByteBudgetShare&) = delete;
    ByteBudgetShare& operator=(const ByteBudgetShare&) = delete;

private:
    ByteBudget& m_budget;
    qint64 m_taken;
};

} // namespace engine
