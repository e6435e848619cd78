#include "filewatcher.h"

#include <QDir>
#include <QFileInfo>

FileWatcher::FileWatcher(QObject *parent)
    : QObject(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &FileWatcher::onFileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FileWatcher::onDirectoryChanged);
}

void FileWatcher::addPath(const QString &path)
{
    m_path = path;
    watchNearestFolder();
    rewatch();
}

// The file's own folder when it exists, else the closest folder above it
// that does; each change there is a chance that the next level appeared.
void FileWatcher::watchNearestFolder()
{
    QString dir = QFileInfo(m_path).absolutePath();
    while (!QFileInfo::exists(dir) && !QDir(dir).isRoot())
        dir = QFileInfo(dir).absolutePath();
    const QStringList watched = m_watcher.directories();
    if (watched == QStringList{dir})
        return;
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    m_watcher.addPath(dir);
}

bool FileWatcher::rewatch()
{
    if (m_watcher.files().contains(m_path) || !QFileInfo::exists(m_path))
        return false;
    return m_watcher.addPath(m_path);
}

void FileWatcher::onFileChanged(const QString &path)
{
    // After a replacement the path is gone from the watcher; the new file
    // is already there, or arrives with the next directory change.
    rewatch();
    emit fileChanged(path);
}

void FileWatcher::onDirectoryChanged(const QString &)
{
    watchNearestFolder();
    // The file came back after it had been deleted (or renamed into place
    // while no watch existed): that is a change too.
    if (rewatch())
        emit fileChanged(m_path);
}
