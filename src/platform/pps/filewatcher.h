#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

// Watches one file and keeps watching it when a writer replaces it by
// rename, or deletes and writes it anew. A plain QFileSystemWatcher drops
// the path as soon as the watched inode goes away, which is exactly what an
// atomic replacement does. The file, and the folders above it, may also not
// exist yet: the nearest existing folder is watched until they appear.
class FileWatcher : public QObject
{
    Q_OBJECT
public:
    explicit FileWatcher(QObject *parent = nullptr);

    void addPath(const QString &path);
    QString path() const { return m_path; }

signals:
    // Once per observed change of the file's content or identity.
    void fileChanged(const QString &path);

private:
    void onFileChanged(const QString &path);
    void onDirectoryChanged(const QString &dir);
    void watchNearestFolder();
    bool rewatch();

    QFileSystemWatcher m_watcher;
    QString m_path;
};
