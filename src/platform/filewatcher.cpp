#include "filewatcher.h"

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
    const QString dir = QFileInfo(path).absolutePath();
    if (QFileInfo::exists(dir))
        m_watcher.addPath(dir);
    rewatch();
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
    // The file came back after it had been deleted (or renamed into place
    // while no watch existed): that is a change too.
    if (rewatch())
        emit fileChanged(m_path);
}
