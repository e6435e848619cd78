#pragma once

// A datagram peer on loopback for tests: binds an ephemeral port (or a given
// one) and collects what arrives.

#include <QByteArrayList>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

class UdpPeer
{
public:
    explicit UdpPeer(quint16 port = 0)
    {
        if (!socket.bind(QHostAddress::LocalHost, port))
            qWarning() << "UdpPeer: cannot bind" << port << socket.errorString();
    }

    quint16 port() const { return socket.localPort(); }

    // Everything received so far, after letting the event loop run briefly.
    QByteArrayList received(int waitMs = 0)
    {
        if (waitMs > 0)
            QTest::qWait(waitMs);
        drain();
        return datagrams;
    }
    // Waits until at least `count` datagrams arrived (or the time is up).
    bool waitFor(int count, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            drain();
            if (datagrams.size() >= count)
                return true;
            socket.waitForReadyRead(20);
            QCoreApplication::processEvents();
        }
        drain();
        return datagrams.size() >= count;
    }
    void clear()
    {
        drain();
        datagrams.clear();
    }
    void send(const QByteArray &bytes, quint16 port)
    {
        socket.writeDatagram(bytes, QHostAddress::LocalHost, port);
    }

private:
    void drain()
    {
        while (socket.hasPendingDatagrams())
            datagrams << socket.receiveDatagram().data();
    }

    QUdpSocket socket;
    QByteArrayList datagrams;
};
