#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

class QSettings;

namespace platform {

// Per-user persistent key-value store with typed values: a value comes back
// with the type it was stored with (an integer as an integer, a list of one
// element as a list). Every write is flushed to disk at once. Safe to use from
// any thread.
class UserDefaults {
public:
    static UserDefaults& standardUserDefaults();

    // Points the standard store at another file (tests use a temporary one).
    // An empty path goes back to the user's own store.
    static void setStorePath(const QString& path);
    static QString storePath();

    QVariant objectForKey(const QString& key) const;   // invalid when absent
    std::optional<QString> stringForKey(const QString& key) const;  // only for a stored text
    qint64 integerForKey(const QString& key) const;    // 0 when absent or not a number
    std::optional<QVariantList> arrayForKey(const QString& key) const;  // only for a stored list
    bool boolForKey(const QString& key) const;

    void setObject(const QVariant& value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void removeObjectForKey(const QString& key);
    bool synchronize();

    UserDefaults(const QString& path);
    ~UserDefaults();

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace platform
