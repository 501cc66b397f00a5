/*
 * The constructor blocks writes in one of two ways and records which, so that the destructor
 * undoes the same one.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace euitest {

// Makes a folder unwritable while alive: immutable as root (who may write
// anywhere else), read-only otherwise.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& path) : m_path(path)
    {
        // A missing or failing chattr leaves this false, so the permissions are changed instead.
        m_immutable = ::geteuid() == 0 && run({"chattr", "+i", m_path});
        if (!m_immutable)
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Has to run before the folder is cleaned up: entries of a blocked folder cannot be deleted.
    ~UnwritableFolder()
    {
        if (m_immutable)
            run({"chattr", "-i", m_path});
        else
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A copy's destructor would lift the block early.
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

private:
    static bool run(const QStringList& command)
    {
        QProcess process;
        process.start(command.first(), command.mid(1));
        // A program that cannot start or takes over 10 seconds counts as failed.
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    QString m_path;
    bool m_immutable = false;
};

} // namespace euitest
