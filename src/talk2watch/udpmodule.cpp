#include "udpmodule.h"

#include "common/logging.h"
#include "common/sendingsocket.h"
#include "common/wiretext.h"

#include <QUdpSocket>

UdpModule::UdpModule(QObject *)
    : QObject(nullptr), receiveSocket(new QUdpSocket(this)), reader(receiveSocket)
{
}

bool UdpModule::listenOnPort(int port)
{
    const bool bound = receiveSocket->bind(QHostAddress::LocalHost, quint16(port));
    const bool connected =
        connect(receiveSocket, &QUdpSocket::readyRead, this, &UdpModule::onReadyRead, Qt::UniqueConnection);
    if (bound && connected)
        qCDebug(lcT2w) << "binding ok";
    else
        qCWarning(lcT2w).noquote() << "binding failed: port" << port << "-" << receiveSocket->errorString();
    return bound;
}

quint16 UdpModule::localPort() const
{
    return receiveSocket->localPort();
}

void UdpModule::onReadyRead()
{
    QString text;
    while (reader.next(&text)) {
        qCDebug(lcT2w) << text;
        emit reveivedData(text);
    }
}

void UdpModule::sendMessage(QString _address, int _port, QString _data)
{
    qCDebug(lcT2w).nospace() << "UdpModule::sendMessage " << _data << " to" << _address << ":"
                             << QString::number(_port);
    const QHostAddress address(_address);
    if (address.isNull())
        return; // not a numeric address: nothing can be sent
    const QByteArray bytes = WireText::toBytes(_data);
    if (bytes.size() > WireText::kMaxDatagramBytes) {
        qCWarning(lcT2w) << "Not sending a command of" << bytes.size() << "bytes: too large for one datagram";
        return;
    }
    // One socket connected to the peer: the kernel then tells it when
    // nothing listens there, and only the peer can answer on it.
    if (!sendSocket || sendSocket->peerAddress() != address || sendSocket->peerPort() != quint16(_port)) {
        delete sendSocket;
        sendSocket = new QUdpSocket(this);
        makeSendingSocket(sendSocket, [this, _address, _port] { emit peerUnreachable(_address, _port); });
        sendSocket->connectToHost(address, quint16(_port));
    }
    // A refusal not yet read is reported by the next send instead, which
    // it costs that datagram: say so and send it again.
    if (sendSocket->write(bytes) < 0) {
        emit peerUnreachable(_address, _port);
        sendSocket->write(bytes);
    }
}
