/*
 * Keeps a key-value store in a JSON file by giving QSettings a format of its own. The getters and
 * setters work on one QSettings object under m_mutex; when that object loads or syncs, QSettings
 * calls readTyped and writeTyped, which pass values through decode and encode. The shared instance
 * is made on first use from g_path, and g_instanceMutex guards both, so a path set before that use
 * decides which file is opened.
 */
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

namespace platform {

namespace {

// A JSON file whose values carry their type, so that what QSettings' own
// formats would flatten (an integer read back as a text, a one-element list
// as a plain value) survives a restart unchanged.
QJsonValue encode(const QVariant& v)
{
    QJsonObject o;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        o["t"] = "bool"; o["v"] = v.toBool(); break;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        // Decimal text keeps large values exact, where a JSON number read as a double is exact
        // only up to 2^53. The integer widths share one tag and come back as qint64.
        o["t"] = "int"; o["v"] = QString::number(v.toLongLong()); break;
    case QMetaType::Double: case QMetaType::Float:
        o["t"] = "double"; o["v"] = v.toDouble(); break;
    case QMetaType::QByteArray:
        o["t"] = "data"; o["v"] = QString::fromLatin1(v.toByteArray().toBase64()); break;
    case QMetaType::QStringList: case QMetaType::QVariantList: {
        QJsonArray a;
        // Elements carry their own tags, so a list may mix types and nest; a QStringList is
        // written the same way and decodes as a QVariantList.
        for (const QVariant& e : v.toList())
            a.append(encode(e));
        o["t"] = "list"; o["v"] = a; break;
    }
    case QMetaType::QVariantMap: {
        QJsonObject m;
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            m[it.key()] = encode(it.value());
        o["t"] = "dict"; o["v"] = m; break;
    }
    default:
        o["t"] = "string"; o["v"] = v.toString(); break;
    }
    return o;
}

QVariant decode(const QJsonValue& j)
{
    const QJsonObject o = j.toObject();
    const QString t = o.value("t").toString();
    const QJsonValue v = o.value("v");
    if (t == "bool") return v.toBool();
    if (t == "int") return v.toString().toLongLong();
    if (t == "double") return v.toDouble();
    if (t == "data") return QByteArray::fromBase64(v.toString().toLatin1());
    if (t == "list") {
        QVariantList l;
        for (const QJsonValue& e : v.toArray())
            l.append(decode(e));
        return l;
    }
    if (t == "dict") {
        QVariantMap m;
        const QJsonObject obj = v.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            m.insert(it.key(), decode(it.value()));
        return m;
    }
    if (t == "string") return v.toString();
    // An unknown tag, or an entry that is not an object and so has no tag, becomes an invalid
    // value.
    return {};
}

// An empty file counts as an empty store. Other content that is not a JSON object returns false,
// which tells QSettings that the read failed.
bool readTyped(QIODevice& device, QSettings::SettingsMap& map)
{
    const QJsonDocument doc = QJsonDocument::fromJson(device.readAll());
    if (!doc.isObject())
        return device.size() == 0;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it)
        map.insert(it.key(), decode(it.value()));
    return true;
}

bool writeTyped(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject root;
    for (auto it = map.begin(); it != map.end(); ++it)
        root[it.key()] = encode(it.value());
    return device.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) >= 0;
}

// Registering takes one of a limited number of custom format slots, so the static does it once,
// even when several threads arrive first together.
QSettings::Format typedFormat()
{
    static const QSettings::Format format = QSettings::registerFormat("json", readTyped, writeTyped);
    return format;
}

QString defaultStorePath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return base + "/Quillmoor/defaults.json";
}

std::mutex g_instanceMutex;
std::unique_ptr<UserDefaults> g_instance;
QString g_path;

} // namespace

UserDefaults::UserDefaults(const QString& path)
    : m_settings(std::make_unique<QSettings>(path, typedFormat()))
{
    m_settings->setFallbacksEnabled(false);
}

// Defined here because deleting m_settings needs the full QSettings type, which the header only
// declares.
UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standardUserDefaults()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance) {
        if (g_path.isEmpty())
            g_path = defaultStorePath();
        QDir().mkpath(QFileInfo(g_path).absolutePath());
        g_instance = std::make_unique<UserDefaults>(g_path);
    }
    return *g_instance;
}

// Destroys the current instance and leaves the next standardUserDefaults() call to open the new
// file. References handed out earlier end with it, so none may still be in use.
void UserDefaults::setStorePath(const QString& path)
{
    std::lock_guard lock(g_instanceMutex);
    g_instance.reset();
    g_path = path;
}

QString UserDefaults::storePath()
{
    std::lock_guard lock(g_instanceMutex);
    return g_path.isEmpty() ? defaultStorePath() : g_path;
}

// The one place where the getters lock: m_mutex is not recursive, so the typed getters call this
// without holding it.
QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->value(key);
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : 0;
}

std::optional<QVariantList> UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    const int id = v.metaType().id();
    // A stored QStringList can still have that type before the file is read again, so both list
    // types are accepted.
    if (id != QMetaType::QVariantList && id != QMetaType::QStringList)
        return std::nullopt;
    return v.toList();
}

// Text follows QVariant's rule: empty, "0" and "false" give false, other text gives true.
bool UserDefaults::boolForKey(const QString& key) const
{
    return objectForKey(key).toBool();
}

// An invalid value removes the key, which removeObjectForKey relies on. QSettings also removes
// what lies below a key, so removing "a" takes "a/b" with it.
void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    std::lock_guard lock(m_mutex);
    if (value.isValid())
        m_settings->setValue(key, value);
    else
        m_settings->remove(key);
    m_settings->sync();
}

void UserDefaults::setInteger(qint64 value, const QString& key)
{
    setObject(QVariant::fromValue(value), key);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    setObject(QVariant(), key);
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace platform
