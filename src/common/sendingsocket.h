#pragma once

#include <QHostAddress>
#include <QUdpSocket>

// Makes a socket that only sends: bound to 127.0.0.1 on a free port, so
// that it cannot be reached from another interface, with whatever arrives
// on it read and dropped, so that nothing piles up in its queue.
inline void makeSendingSocket(QUdpSocket *socket)
{
    socket->bind(QHostAddress::LocalHost, 0);
    QObject::connect(socket, &QUdpSocket::readyRead, socket, [socket] {
        while (socket->hasPendingDatagrams())
            socket->readDatagram(nullptr, 0);
    });
}
