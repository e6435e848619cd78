#pragma once

#include "wiretext.h"

#include <QByteArray>
#include <QUdpSocket>

// Takes the datagrams waiting on a socket one by one as wire text, with one
// kernel call each and one buffer for all of them. The usual
// hasPendingDatagrams() and receiveDatagram() pair asks the kernel three
// times per datagram (is there one, how large, read it); under a flood those
// calls were half of the service's work. Reading until the queue is empty
// ends each batch with a TemporaryError on the socket, which it takes in its
// stride: it stays bound and keeps announcing new datagrams.
class DatagramReader
{
public:
    explicit DatagramReader(QUdpSocket *socket) : socket(socket), buffer(kBufferBytes, Qt::Uninitialized) {}

    // The next waiting datagram; false when none is waiting.
    bool next(QString *text)
    {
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
