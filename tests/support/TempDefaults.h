#pragma once

#include <QTemporaryDir>

#include "platform/UserDefaults.h"

namespace testsupport {

// Gives a test its own empty settings store, and a second UserDefaults
// instance on the same file to check what survives a restart.
class TempDefaults {
public:
    TempDefaults() { platform::UserDefaults::setStorePath(path()); }
    ~TempDefaults() { platform::UserDefaults::setStorePath(m_dir.filePath("unused.json")); }
    QString path() const { return m_dir.filePath("defaults.json"); }
    // Drops the in-memory store so the next access reads the file anew.
    void restart() { platform::UserDefaults::setStorePath(path()); }

private:
    QTemporaryDir m_dir;
};

} // namespace testsupport
