#pragma once

#include "common/datagramreader.h"

#include <QObject>
#include <QString>

class QUdpSocket;

// The local datagram link: receives text datagrams for the service and
// sends text datagrams to the companion UI. Every text travels as one byte
// per character ("?" for characters above 255), cut at the first zero byte.
class HeadlessCommunication : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kListenPort = 10771;
    static constexpr quint16 kUiPort = 10770;
    static constexpr quint16 kWatchPort = 9877;

    explicit HeadlessCommunication(QObject *parent = nullptr, quint16 listenPort = kListenPort,
                                   quint16 uiPort = kUiPort, quint16 watchPort = kWatchPort);

    // The bound port (useful when constructed with port 0); 0 when unbound.
    quint16 localPort() const;

    Q_INVOKABLE void sendMessage(QString _data);
    Q_INVOKABLE void sendToWatchface(QString _data);

signals:
    void receivedData(QString data);

public slots:
    void onReadyRead();

private:
    void listenOnPort(int port);
    void send(const QString &text, quint16 port);

    QUdpSocket *receiveSocket;
    QUdpSocket *sendSocket;
    DatagramReader reader;
    quint16 uiPort;
    quint16 watchPort;
};
