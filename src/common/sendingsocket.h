#pragma once

#include <QHostAddress>
#include <QUdpSocket>

#include <cerrno>
#include <functional>
#include <sys/socket.h>

// Makes a socket that only sends: bound to 127.0.0.1 on a free port, so
// that it cannot be reached from another interface, with whatever arrives
// on it read and dropped, so that nothing piles up in its queue. On a
// socket connected to its peer, the kernel reports a peer port that nobody
// listens on (an ICMP port unreachable); `onRefused` hears of it.
inline void makeSendingSocket(QUdpSocket *socket, std::function<void()> onRefused = {})
{
    socket->bind(QHostAddress::LocalHost, 0);
    QObject::connect(socket, &QUdpSocket::readyRead, socket, [socket, onRefused] {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_ERROR, &error, &length) == 0
            && error == ECONNREFUSED && onRefused)
            onRefused();
        while (socket->hasPendingDatagrams())
            socket->readDatagram(nullptr, 0);
    });
}
