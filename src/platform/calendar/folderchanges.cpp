/*
 * Keeps one inotify descriptor on the folder and drains its queue on each take(). The first take()
 * sets the watch and reports anything, since nothing that happened before the watch was seen.
 * Later calls read every queued event without blocking and gather the names they carry. An
 * overflowed queue, or the folder going away, moving or unmounting, closes the watch, so the next
 * take() sets a new one and again reports anything.
 */
#include "folderchanges.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

FolderChanges::FolderChanges(const QString &folder)
    : m_folder(folder)
{
}

FolderChanges::~FolderChanges()
{
    stop();
}

bool FolderChanges::watch()
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    const uint32_t events = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                            | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (inotify_add_watch(m_fd, QFile::encodeName(m_folder).constData(), events) < 0) {
        stop();
        return false;
    }
    return true;
}

void FolderChanges::stop()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

FolderChanges::Changes FolderChanges::take()
{
    Changes changes;
    // When watch() fails here, m_fd stays -1, so the next take() tries again.
    if (m_fd < 0) {
        // A new watch sees only what happens from now on.
        watch();
        changes.anything = true;
        return changes;
    }
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break; // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Each record is the fixed header followed by len bytes of name, so adding both lands
            // on the next record.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                changes.anything = true;
                continue;
            }
            if (event->len > 0)
                changes.names.insert(QFile::decodeName(event->name));
        }
    }
    if (changes.anything)
        stop(); // the folder may be gone or another one now: watch afresh
    return changes;
}
