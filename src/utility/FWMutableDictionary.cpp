/*
 * Keeps a string-keyed map of values and tells registered observers before and after a change, so
 * each can see both the old and the new state. Setting a value first asks isSameObject whether the
 * stored value is really being replaced; if so, the write is bracketed by two announce calls, and
 * removals through removeObjectForKey and removeAllObjects are bracketed the same way. Keys
 * beginning with "@" are answered from the map as a whole when read. The same map can be printed
 * as indented text by a recursive helper. Nothing here locks, so use from several threads needs
 * locking by the caller.
 */
#include "utility/FWMutableDictionary.h"

#include <QStringList>
#include <QVariantHash>

#include <algorithm>

namespace Flintwell {

// Tests identity, not equality: two separately built texts "abc" count as different, a text and
// its copy as the same. Invalid values are never the same, not even as each other. The type check
// comes first because QVariant's own == converts between numbers: an int 5 and a qint64 5 differ
// here.
bool isSameObject(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid() || a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::QString: {
        // A copy shares the text's buffer; a text built separately does not.
        const QString x = a.toString();
        const QString y = b.toString();
        // The size is compared too, since two values can start at the same address and differ in
        // length.
        return x.constData() == y.constData() && x.size() == y.size();
    }
    case QMetaType::QByteArray: {
        const QByteArray x = a.toByteArray();
        const QByteArray y = b.toByteArray();
        return x.constData() == y.constData() && x.size() == y.size();
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        return x.constData() == y.constData() && x.size() == y.size();
    }
    case QMetaType::QStringList: {
        const QStringList x = a.toStringList();
        const QStringList y = b.toStringList();
        return x.constData() == y.constData() && x.size() == y.size();
    }
    case QMetaType::QVariantMap:
        return a.toMap().isSharedWith(b.toMap());
    case QMetaType::QVariantHash:
        return a.toHash().isSharedWith(b.toHash());
    default:
        break;
    }
    // Values stored out of line (large or user types) have an address.
    const QVariant::Private& da = a.data_ptr();
    const QVariant::Private& db = b.data_ptr();
    // One value stored out of line and one stored inline cannot be the same object, so both flags
    // must be set before the addresses are compared.
    if (da.is_shared || db.is_shared)
        return da.is_shared && db.is_shared && da.data.shared == db.data.shared;
    // Plain numbers and the like have no identity of their own.
    return a == b;
}

// Calls itself one level deeper for each nested container. A map with key "a b" holding the list
// 1, 2 gives {, then "a b" = ( four spaces in, 1, and 2 eight spaces in, then ); four spaces in
// and a closing }. Map entries come out in key order.
QString descriptionOfValue(const QVariant& value, int indentLevel)
{
    const QString indent(indentLevel * 4, QLatin1Char(' '));
    const QString inner((indentLevel + 1) * 4, QLatin1Char(' '));
    auto quoteIfNeeded = [](const QString& s) {
        // Empty text starts as not plain, so it shows as "" instead of vanishing. A minus sign is
        // not in the plain set either: 1.5 stays bare while -1 is quoted.
        bool plain = !s.isEmpty();
        for (QChar c : s) {
            if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('/')))
                plain = false;
        }
        if (plain)
            return s;
        QString q = s;
        // Backslashes are doubled first; done later, this would also double the ones added in
        // front of quotes and for line breaks.
        q.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        q.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        return QLatin1Char('"') + q + QLatin1Char('"');
    };
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap m = value.toMap();
        QString out = QStringLiteral("{\n");
        for (auto it = m.begin(); it != m.end(); ++it)
            out += inner + quoteIfNeeded(it.key()) + QStringLiteral(" = ")
                + descriptionOfValue(it.value(), indentLevel + 1) + QStringLiteral(";\n");
        return out + indent + QLatin1Char('}');
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList l = value.toList();
        QString out = QStringLiteral("(\n");
        for (qsizetype i = 0; i < l.size(); ++i)
            out += inner + descriptionOfValue(l.at(i), indentLevel + 1)
                + (i + 1 < l.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
        return out + indent + QLatin1Char(')');
    }
    case QMetaType::Nullptr:
        return QStringLiteral("<null>");
    case QMetaType::QString:
        return quoteIfNeeded(value.toString());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QByteArray:
        return QLatin1Char('<') + QString::fromLatin1(value.toByteArray().toHex()) + QLatin1Char('>');
    default:
        // An invalid value prints as (null), distinct from the <null> of a stored nullptr.
        if (!value.isValid())
            return QStringLiteral("(null)");
        if (value.canConvert<QString>())
            return quoteIfNeeded(value.toString());
        return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
    }
}

} // namespace Flintwell

FWMutableDictionary::FWMutableDictionary() = default;

// A missing map and an empty one give the same empty dictionary.
FWMutableDictionary::FWMutableDictionary(const std::optional<QVariantMap>& dictionary)
    : m_dict(dictionary ? *dictionary : QVariantMap())
{
    // A copy of its own: a later change of the given map (or of a map sharing
    // its data) does not show here.
    m_dict.detach();
}

std::shared_ptr<FWMutableDictionary> FWMutableDictionary::dictionary()
{
    return std::make_shared<FWMutableDictionary>();
}

std::shared_ptr<FWMutableDictionary> FWMutableDictionary::initWithDictionary(const std::optional<QVariantMap>& dictionary)
{
    return std::make_shared<FWMutableDictionary>(dictionary);
}

QVariant FWMutableDictionary::valueForKey(const QString& key) const
{
    // Such a key is never looked up in the map, so an entry stored under "@x" cannot be read
    // through here. With three entries, "@count" gives 3 as a qint64; an unknown "@" name gives an
    // invalid value, just as an absent ordinary key does.
    if (key.startsWith(QLatin1Char('@'))) {
        const QStringView ownKey = QStringView(key).mid(1);
        if (ownKey == u"count")
            return static_cast<qint64>(m_dict.size());
        if (ownKey == u"allKeys")
            return QVariant(m_dict.keys());
        if (ownKey == u"allValues")
            return QVariant(m_dict.values());
        return QVariant();
    }
    return m_dict.value(key);
}

void FWMutableDictionary::setValue(const QVariant& value, const QString& key)
{
    // An invalid value takes the entry out without calling the observers; removeObjectForKey is
    // the way that tells them.
    if (!value.isValid()) {
        m_dict.remove(key);
        return;
    }
    const auto it = m_dict.constFind(key);
    // Decided before the first announcement, because an observer may alter the map and leave the
    // iterator unusable. The result is kept so that both calls are made or neither.
    const bool changes = it == m_dict.constEnd() || !Flintwell::isSameObject(it.value(), value);
    if (changes)
        announce(true);
    m_dict.insert(key, value);
    if (changes)
        announce(false);
}

void FWMutableDictionary::removeObjectForKey(const QString& key)
{
    // An absent key returns early, so observers hear of a removal only when there is an entry to
    // remove.
    if (!m_dict.contains(key))
        return;
    announce(true);
    m_dict.remove(key);
    announce(false);
}

void FWMutableDictionary::removeAllObjects()
{
    if (m_dict.isEmpty())
        return;
    // One pair of calls covers the whole clearing: with three entries each observer is told twice,
    // not six times.
    announce(true);
    m_dict.clear();
    announce(false);
}

FWMutableDictionary::ObserverToken FWMutableDictionary::addChangedObserver(ChangeObserver observer, void* context)
{
    // Tokens count upwards and are not handed out again after a removal. Registering the same
    // function twice gives two tokens and two calls per announcement.
    const ObserverToken token = m_nextToken++;
    m_observers.push_back(std::make_shared<Registration>(Registration{token, std::move(observer), context}));
    return token;
}

void FWMutableDictionary::removeChangedObserver(ObserverToken token)
{
    // An unknown token changes nothing, and the remaining observers keep their order.
    m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                     [token](const std::shared_ptr<Registration>& r) { return r->token == token; }),
                      m_observers.end());
}

QString FWMutableDictionary::description() const
{
    return Flintwell::descriptionOfValue(QVariant(m_dict));
}

// Calls the observers in order of registration, with isPrior true before the change and false
// after it. An observer added during the prior call misses that round but gets the second one,
// which takes a new snapshot.
void FWMutableDictionary::announce(bool isPrior)
{
    // A snapshot, so observers may register or leave while being told; one
    // that left meanwhile is skipped.
    const auto snapshot = m_observers;
    const QString keyPath = QString::fromLatin1(kChangeKeyPath);
    for (const std::shared_ptr<Registration>& r : snapshot) {
        // Looks in the live list before each call, so this object must outlive the loop. The
        // snapshot's shared pointer keeps a registration alive even when its observer removes
        // itself while running.
        const bool stillRegistered = std::any_of(m_observers.begin(), m_observers.end(),
                                                 [&](const std::shared_ptr<Registration>& o) { return o == r; });
        if (stillRegistered && r->observer)
            r->observer(*this, keyPath, isPrior, r->context);
    }
}
