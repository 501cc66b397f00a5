#pragma once

#include <QString>

#include "platform/FWError.h"

class QTemporaryFile;

namespace platform {

// Writes one file so that the old one stays until the new one is complete:
// the bytes go to a temporary file in the target's folder, and commit()
// renames it over the target. Destroyed uncommitted, it removes the
// temporary file and leaves the target as it was. A target that is an
// existing folder is never replaced.
class AtomicOutputFile {
public:
    explicit AtomicOutputFile(QString targetPath);
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    // Creates the temporary file; with `makeParents` the target's parent
    // folders are created first.
    bool open(bool makeParents = true, FWError* error = nullptr);
    bool write(const char* data, qint64 size);
    // Flushes, then renames over the target (files get mode 0644).
    bool commit(FWError* error = nullptr);
    void discard();

    const QString& targetPath() const { return m_target; }

private:
    QString m_target;
    QTemporaryFile* m_temp = nullptr;
    bool m_failed = false;
};

} // namespace platform
