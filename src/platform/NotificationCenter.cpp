/*
 * Keeps one mutex-guarded list of observers and calls the handlers whose name matches a posted
 * notification. Registering appends an entry and, when there is an owner, ties the owner's
 * destroyed signal to removal by token; the removal overloads share one routine. Handlers run with
 * the lock released, so they may themselves add, remove or post.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(QObject* owner, const QString& name, Handler handler)
{
    Token token;
    {
        std::lock_guard lock(m_mutex);
        token = m_next++;
        m_entries.push_back({token, owner, name, std::make_shared<Handler>(std::move(handler)), {}});
    }
    // Connected outside the lock. The direct connection makes the removal run inside the owner's
    // destruction, on the thread destroying it.
    if (owner) {
        auto connection = QObject::connect(owner, &QObject::destroyed, owner,
                                           [this, token] { removeObserver(token); }, Qt::DirectConnection);
        // The entry is looked up again by token because the list may have changed while the lock
        // was released.
        std::lock_guard lock(m_mutex);
        for (Entry& e : m_entries)
            if (e.token == token)
                e.destroyedConnection = connection;
    }
    return token;
}

void NotificationCenter::removeWhere(const std::function<bool(const Entry&)>& match)
{
    std::vector<QMetaObject::Connection> connections;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::remove_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
            if (!match(e))
                return false;
            connections.push_back(e.destroyedConnection);
            return true;
        });
        m_entries.erase(it, m_entries.end());
    }
    // Entries without an owner hold a default connection, for which disconnecting does nothing.
    for (const auto& c : connections)
        QObject::disconnect(c);
}

void NotificationCenter::removeObserver(Token token)
{
    removeWhere([token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObserver(QObject* owner)
{
    // A null owner would otherwise match every registration made without one.
    if (owner)
        removeWhere([owner](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(QObject* owner, const QString& name)
{
    if (owner)
        removeWhere([owner, &name](const Entry& e) { return e.owner == owner && e.name == name; });
}

bool NotificationCenter::isRegistered(Token token) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::postNotification(const QString& name, std::any object, const QVariantMap& userInfo)
{
    // This snapshot fixes who can be called: an observer added during the delivery waits for the
    // next post. The shared pointers keep a handler alive while it runs, even if it removes
    // itself.
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& e : m_entries)
            if (e.name == name)
                targets.emplace_back(e.token, e.handler);
    }
    const Notification note{name, std::move(object), userInfo};
    for (const auto& [token, handler] : targets) {
        // Removed by an earlier observer of this same delivery: skip it.
        if (isRegistered(token))
            (*handler)(note);
    }
}

int NotificationCenter::observerCount(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                          [&name](const Entry& e) { return e.name == name; }));
}

} // namespace platform
