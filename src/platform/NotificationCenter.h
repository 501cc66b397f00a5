#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <any>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

struct Notification {
    QString name;
    std::any object;        // the poster's object, if any
    QVariantMap userInfo;
};

// Process-wide notification centre: observers by name, delivered
// synchronously on the posting thread, in the order they were added.
// An observer may be removed at any time, during a delivery too; one removed
// before its turn in a running delivery is not called. An observer registered
// with an owner is removed when the owner is destroyed.
class NotificationCenter {
public:
    using Token = quint64;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    Token addObserver(QObject* owner, const QString& name, Handler handler);
    void removeObserver(Token token);
    void removeObserver(QObject* owner);                       // every registration of the owner
    void removeObserver(QObject* owner, const QString& name);

    void postNotification(const QString& name, std::any object = {}, const QVariantMap& userInfo = {});

    int observerCount(const QString& name) const;

private:
    struct Entry {
        Token token;
        QObject* owner;
        QString name;
        std::shared_ptr<Handler> handler;
        QMetaObject::Connection destroyedConnection;
    };
    bool isRegistered(Token token) const;
    void removeWhere(const std::function<bool(const Entry&)>& match);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    Token m_next = 1;
};

} // namespace platform
