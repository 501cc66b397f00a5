#pragma once

#include <QTemporaryDir>

#include "platform/UserDefaults.h"

namespace testsupport {

// Gives a test its own empty settings store, and a second UserDefaults
// instance on the same file to check what survives a restart. The store in
// use before comes back afterwards (a path in the removed folder would be
// made again by the next write, and left behind).
class TempDefaults {
public:
    TempDefaults() : m_saved(platform::UserDefaults::storePath()) { platform::UserDefaults::setStorePath(path()); }
    ~TempDefaults() { platform::UserDefaults::setStorePath(m_saved); }
    QString path() const { return m_dir.filePath("defaults.json"); }
    // Drops the in-memory store so the next access reads the file anew.
    void restart() { platform::UserDefaults::setStorePath(path()); }

private:
    QString m_saved;
    QTemporaryDir m_dir;
};

} // namespace testsupport
