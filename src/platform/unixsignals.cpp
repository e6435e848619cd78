/*
 * Routes Unix signals through one socket pair shared by every watcher. The handler writes the
 * signal number as a single byte, and a QSocketNotifier on the other end reads it back and emits
 * received.
 */
#include "unixsignals.h"

#include "common/logging.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int s_fds[2] = {-1, -1};

void handler(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Nothing else is async-signal-safe enough to do here.
    [[maybe_unused]] const ssize_t written = ::write(s_fds[0], &byte, 1);
}
} // namespace

UnixSignalWatcher::UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent)
    : QObject(parent)
{
    if (s_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0) {
        qCWarning(lcPlatform) << "Could not create the signal socket pair; signals take their default action";
        return;
    }
    ::fcntl(s_fds[0], F_SETFL, O_NONBLOCK);
    notifier = new QSocketNotifier(s_fds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::onReadable);

    for (int signalNumber : signalNumbers) {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // SA_RESTART makes system calls interrupted by the signal resume.
        action.sa_flags = SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

UnixSignalWatcher::~UnixSignalWatcher() = default;

void UnixSignalWatcher::onReadable()
{
    unsigned char byte = 0;
    // Reads one byte per activation; any bytes left over fire the notifier again.
    if (::read(s_fds[1], &byte, 1) == 1)
        emit received(int(byte));
}
