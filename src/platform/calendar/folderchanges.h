#pragma once

#include <QSet>
#include <QString>

// What changed inside one folder since the last look, from the kernel's
// inotify queue, read without waiting. Looking at thousands of unchanged
// files costs a system call each; this costs one in all. Where no watch can
// be set (no such folder yet, no inotify, the watch limit reached) every
// look says that anything may have changed.
class FolderChanges
{
public:
    struct Changes
    {
        bool anything = false;  // know nothing: list the folder again, look at every file
        QSet<QString> names;    // files written, made, removed or renamed
    };

    explicit FolderChanges(const QString &folder);
    ~FolderChanges();
    FolderChanges(const FolderChanges &) = delete;
    FolderChanges &operator=(const FolderChanges &) = delete;

    Changes take();

private:
    bool watch();
    void stop();

    QString m_folder;
    int m_fd = -1;
};
