/*
 * Carries the service's local text traffic over UDP on the loopback address. One socket, bound at
 * construction, receives datagrams and re-emits each decoded text as receivedData. A second,
 * unbound socket sends texts either to the companion UI's port or to the watchface port. Both send
 * paths share one size check, so an oversized text is dropped with a warning and never split.
 */
#include "headlesscommunication.h"

#include "common/logging.h"
#include "common/sendingsocket.h"
#include "common/wiretext.h"

#include <QUdpSocket>

HeadlessCommunication::HeadlessCommunication(QObject *, quint16 listenPort, quint16 uiPort,
                                             quint16 watchPort)
    : QObject(nullptr),
      receiveSocket(new QUdpSocket(this)),
      sendSocket(new QUdpSocket(this)),
      reader(receiveSocket),
      uiPort(uiPort),
      watchPort(watchPort)
{
    makeSendingSocket(sendSocket);
    listenOnPort(listenPort);
}

quint16 HeadlessCommunication::localPort() const
{
    return receiveSocket->localPort();
}

void HeadlessCommunication::listenOnPort(int port)
{
    qCDebug(lcUiLink) << "HeadlessCommunication::listenOnPort()" << port;
    const bool bound = receiveSocket->bind(QHostAddress::LocalHost, quint16(port));
    // Connected even when binding fails; in that case no datagrams arrive and localPort() stays 0.
    connect(receiveSocket, &QUdpSocket::readyRead, this, &HeadlessCommunication::onReadyRead);
    if (bound)
        qCDebug(lcUiLink) << "binding ok";
    else
        qCWarning(lcUiLink).noquote() << "binding failed: port" << port << "-" << receiveSocket->errorString();
}

void HeadlessCommunication::onReadyRead()
{
    QString text;
    // Loops until the reader has no more text, so several datagrams queued behind one readyRead
    // are all emitted.
    while (reader.next(&text))
        emit receivedData(text);
}

void HeadlessCommunication::send(const QString &text, quint16 port)
{
    const QByteArray bytes = WireText::toBytes(text);
    if (bytes.size() > WireText::kMaxDatagramBytes) {
        qCWarning(lcUiLink).noquote() << "Not sending a message of" << bytes.size() << "bytes to port" << port
                                      << "- a datagram holds at most" << WireText::kMaxDatagramBytes << "bytes:"
                                      << text.left(40);
        return;
    }
    // Each datagram is addressed explicitly, which lets this one socket serve both the UI port and
    // the watchface port.
    sendSocket->writeDatagram(bytes, QHostAddress::LocalHost, port);
}

void HeadlessCommunication::sendMessage(QString _data)
{
    qCDebug(lcUiLink) << "HeadlessCommunication::sendMessage()" << _data.left(80);
    send(_data, uiPort);
}

void HeadlessCommunication::sendToWatchface(QString _data)
{
    qCDebug(lcUiLink) << "HeadlessCommunication::sendToWatchface()" << _data;
    send(_data, watchPort);
}
