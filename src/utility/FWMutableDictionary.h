#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A dictionary whose changes made through it are announced to observers under
// the one key path "Properties", before (will-change, isPrior true) and after
// (did-change) each change, synchronously on the changing thread. Belongs to
// one thread at a time.
//
// "The same object": a value stored again is announced unless it is the very
// same object: texts, byte arrays, lists and maps count as the same when they
// share their data (a copy of the stored value is the same; an equal value
// built separately is not); values without identity (numbers, booleans) count
// as the same when equal.
class FWMutableDictionary {
public:
    using ObserverToken = quint64;
    // (observed dictionary, key path "Properties", true before / false after
    // the change, the context given at registration)
    using ChangeObserver = std::function<void(FWMutableDictionary& object, const QString& keyPath,
                                              bool isPrior, void* context)>;

    static constexpr const char* kChangeKeyPath = "Properties";

    FWMutableDictionary();
    // A copy of the entries (not of their values); empty for nothing.
    explicit FWMutableDictionary(const std::optional<QVariantMap>& dictionary);
    FWMutableDictionary(const FWMutableDictionary&) = delete;
    FWMutableDictionary& operator=(const FWMutableDictionary&) = delete;

    static std::shared_ptr<FWMutableDictionary> dictionary();
    static std::shared_ptr<FWMutableDictionary> initWithDictionary(const std::optional<QVariantMap>& dictionary);

    // The entry (invalid QVariant for none). Keys beginning with "@" ask the
    // dictionary itself: "@count", "@allKeys", "@allValues"; other "@" keys
    // give nothing.
    QVariant valueForKey(const QString& key) const;
    // An invalid QVariant removes the entry without an announcement.
    void setValue(const QVariant& value, const QString& key);
    // Announced only when there was an entry.
    void removeObjectForKey(const QString& key);
    // Announced only when there were entries.
    void removeAllObjects();

    // Registers for "Properties" with the caller's context; the token removes
    // it. Observers may be added or removed while a change is announced.
    ObserverToken addChangedObserver(ChangeObserver observer, void* context);
    void removeChangedObserver(ObserverToken token);

    // The inner dictionary itself: changes through it are not announced.
    QVariantMap& realDictionary() { return m_dict; }
    const QVariantMap& dict() const { return m_dict; }
    // Replaces the inner dictionary without an announcement.
    void setDict(const QVariantMap& dict) { m_dict = dict; }
    // The inner dictionary's description ("{\n    key = value;\n}").
    QString description() const;

private:
    struct Registration {
        ObserverToken token;
        ChangeObserver observer;
        void* context;
    };
    void announce(bool isPrior);

    QVariantMap m_dict;
    std::vector<std::shared_ptr<Registration>> m_observers;
    ObserverToken m_nextToken = 1;
};

namespace Flintwell {
// Whether two values are the same object in the sense described above.
bool isSameObject(const QVariant& a, const QVariant& b);
// The description text of a value as the dictionary's description writes it.
QString descriptionOfValue(const QVariant& value, int indentLevel = 0);
} // namespace Flintwell
