#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace testsupport {

// Makes an entry of `folder` impossible to remove, so removing the folder
// fails: a file inside it that cannot be unlinked. Without root the folder
// loses its write permission; root (as in CI) ignores that, so there the file
// gets the immutable flag (chattr +i on Linux, chflags uchg on macOS). Undone
// when the object goes. active() tells whether it worked; a test that needs
// it asserts it.
class Unremovable {
public:
    explicit Unremovable(const QString& folder);
    ~Unremovable();
    Unremovable(const Unremovable&) = delete;
    Unremovable& operator=(const Unremovable&) = delete;
    bool active() const { return m_mode != Mode::None; }

private:
    enum class Mode { None, Permissions, Immutable };
    QString m_folder;
    QString m_file;
    Mode m_mode = Mode::None;
};

// A folder on another file system than the temporary folder, for moves that
// cross file systems. As root (as in CI) a small tmpfs mounted for the test
// and unmounted when the object goes; otherwise a folder in /dev/shm when
// that is another file system. path() is empty when neither is possible
// (which only happens without root).
class SecondFileSystem {
public:
    SecondFileSystem();
    ~SecondFileSystem();
    SecondFileSystem(const SecondFileSystem&) = delete;
    SecondFileSystem& operator=(const SecondFileSystem&) = delete;
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

private:
    QTemporaryDir m_mountPoint;
    std::optional<QTemporaryDir> m_shared;
    QString m_path;
    bool m_mounted = false;
};

} // namespace testsupport
