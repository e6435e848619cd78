#pragma once

#include "wiretext.h"

#include <QByteArray>
#include <QUdpSocket>

// Takes the datagrams waiting on a socket one by one as wire text, with one
// buffer for all of them. QUdpSocket::receiveDatagram() would ask the kernel
// for each datagram's size first and allocate for each; under a flood those
// extra calls are a third of the work.
class DatagramReader
{
public:
    explicit DatagramReader(QUdpSocket *socket) : socket(socket), buffer(kBufferBytes, Qt::Uninitialized) {}

    // The next waiting datagram; false when none is waiting.
    bool next(QString *text)
    {
        if (!socket->hasPendingDatagrams())
            return false;
        const qint64 size = socket->readDatagram(buffer.data(), buffer.size());
        if (size < 0)
            return false;
        *text = WireText::fromBytes(QByteArray::fromRawData(buffer.constData(), size));
        return true;
    }

private:
    static constexpr int kBufferBytes = 65536; // above the largest UDP payload
    QUdpSocket *socket;
    QByteArray buffer;
};
