#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// A temporary folder below QDir::tempPath() ("<program>-XXXXXX", as
// QTemporaryDir names it), removed with everything in it when the object
// goes, whatever is inside: names that are no UTF-8 (QTemporaryDir works on
// decoded names and leaves those behind), folders without write, read or
// search permission (opened up before their entries go). Use it where a test
// makes such entries; QTemporaryDir does for the rest.
class TemporaryDir {
public:
    TemporaryDir();
    ~TemporaryDir();
    TemporaryDir(const TemporaryDir&) = delete;
    TemporaryDir& operator=(const TemporaryDir&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    // Removes it now; true when it is gone.
    bool remove();

private:
    QString m_path;
};

// Removes the item at `path` (a file, a link, or a folder with its whole tree)
// by the names the file system gives, making each folder on the way writable
// and searchable first. Never leaves the file system `path` lies on (a mount
// below it is left with its folder). True when nothing is left at `path`.
bool removeTree(const QByteArray& path);

// What lies below `folder` (paths relative to it, folders before their
// entries, bytes that are no UTF-8 shown as \xNN), at most `limit` of them.
QStringList treeListing(const QByteArray& folder, int limit = 50);

} // namespace testsupport
