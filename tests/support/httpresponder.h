#pragma once

// A small HTTP server for tests: listens on one loopback address, records
// each request's target, and answers with the reply set for it.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

class HttpResponder : public QObject
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray extraHeaders;   // "Name: value\r\n" lines
        bool silent = false;       // accept and never answer
        qint64 bodyRepeat = 1;     // the body sent this many times (large replies)
        int trickleMs = 0;         // send the body one byte per this many ms
    };

    explicit HttpResponder(const QString &address = QStringLiteral("127.0.0.1"))
    {
        server.listen(QHostAddress(address), 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        });
    }

    bool isListening() const { return server.isListening(); }
    QString url() const
    {
        return QStringLiteral("http://%1:%2").arg(server.serverAddress().toString()).arg(server.serverPort());
    }

    Reply reply;
    QStringList targets; // request targets in arrival order, as sent

private:
    void onData(QTcpSocket *socket)
    {
        QByteArray &buffer = pending[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
        buffer.clear();
        targets << QString::fromLatin1(requestLine.split(' ').value(1));
        if (reply.silent)
            return;
        const qint64 length = reply.body.size() * reply.bodyRepeat;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n"
                          "Content-Type: application/json\r\nConnection: close\r\n"
                          "Content-Length: " + QByteArray::number(length) + "\r\n" + reply.extraHeaders + "\r\n";
        socket->write(head);
        if (reply.trickleMs > 0) {
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket, body = reply.body, sent = 0]() mutable {
                if (sent < body.size())
                    socket->write(body.mid(sent++, 1));
            });
            timer->start(reply.trickleMs);
            return;
        }
        for (qint64 i = 0; i < reply.bodyRepeat && socket->state() == QAbstractSocket::ConnectedState; ++i) {
            socket->write(reply.body);
            if (socket->bytesToWrite() > 4 * 1024 * 1024)
                socket->waitForBytesWritten(1000);
        }
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> pending;
};
