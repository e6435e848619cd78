#pragma once

#include "common/datagramreader.h"

#include <QObject>
#include <QString>

class QUdpSocket;

// The datagram endpoint of the bridge link: one text per datagram, Latin-1
// both ways, cut at the first zero byte.
class UdpModule : public QObject
{
    Q_OBJECT
public:
    explicit UdpModule(QObject *parent = nullptr);

    // Binds to 127.0.0.1 on `port` (0 picks a free one); false when the
    // port is taken.
    bool listenOnPort(int port);
    quint16 localPort() const;

    Q_INVOKABLE void sendMessage(QString _address, int _port, QString _data);

signals:
    void reveivedData(QString data);
    // Nothing listens where the last message went (the kernel said so).
    void peerUnreachable(QString address, int port);

public slots:
    void onReadyRead();

private:
    QUdpSocket *receiveSocket;
    QUdpSocket *sendSocket = nullptr;
    DatagramReader reader;
};
