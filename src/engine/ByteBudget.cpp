/*
 * Shares out bytes by numbered tickets under one mutex. Acquire waits until its ticket is served
 * and its bytes fit; each change of state wakes all waiters, as only one holds the next ticket.
 */
#include "engine/ByteBudget.h"

namespace engine {

qint64 ByteBudget::acquire(qint64 bytes)
{
    std::unique_lock lock(m_mutex);
    const qint64 want = qBound<qint64>(1, bytes, m_limit);
    const quint64 ticket = m_nextTicket++;
    // First come, first served: a large request is not passed over for ever
    // by a stream of small ones.
    m_changed.wait(lock, [&] { return ticket == m_serving && (m_held == 0 || m_held + want <= m_limit); });
    ++m_serving;
    m_held += want;
    m_peak = qMax(m_peak, m_held);
    m_changed.notify_all();
    return want;
}

void ByteBudget::release(qint64 taken)
{
    {
        std::lock_guard lock(m_mutex);
        // Expects acquire's return value, which may differ from the bytes requested.
        m_held -= taken;
    }
    m_changed.notify_all();
}

qint64 ByteBudget::limit() const
{
    std::lock_guard lock(m_mutex);
    return m_limit;
}

void ByteBudget::setLimit(qint64 limit)
{
    {
        std::lock_guard lock(m_mutex);
        m_limit = qMax<qint64>(1, limit);
    }
    m_changed.notify_all();
}

qint64 ByteBudget::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

int ByteBudget::waiting() const
{
    std::lock_guard lock(m_mutex);
    return int(m_nextTicket - m_serving);
}

qint64 ByteBudget::peak() const
{
    std::lock_guard lock(m_mutex);
    return m_peak;
}

void ByteBudget::resetPeak()
{
    std::lock_guard lock(m_mutex);
    m_peak = m_held;
}

} // namespace engine
