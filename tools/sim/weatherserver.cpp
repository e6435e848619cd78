// glimmora-sim weather-server: answers every HTTP request on a loopback
// port with one JSON body, standing in for a weather provider offline.

#include "simcommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

int runWeatherServer(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Answers HTTP requests on 127.0.0.1 with a fixed JSON body."));
    parser.addHelpOption();
    const QCommandLineOption port("port", "port to listen on", "port", "8089");
    const QCommandLineOption reply("reply", "the JSON body", "json",
                                   R"({"weather":[{"icon":"10d","description":"light rain"}],"main":{"temp":12.4}})");
    parser.addOptions({port, reply});
    parser.process(arguments);

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(parser.value(port).toUInt()))) {
        QTextStream(stderr) << "glimmora-sim weather-server: " << server.errorString() << "\n";
        return 1;
    }
    const QByteArray body = parser.value(reply).toUtf8();
    QObject::connect(&server, &QTcpServer::newConnection, [&server, body] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return QCoreApplication::exec();
}
