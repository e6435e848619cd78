// glimmora-sim weather-server: answers HTTP requests on a loopback port with
// fixed JSON bodies, standing in for the weather providers offline: Open-Meteo's
// forecast and place search by their paths, every other request with --reply.

#include "simcommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

// Listens on loopback, picks a reply body from the request path, and closes each connection after
// one reply. Returns 1 if listening fails.
int runWeatherServer(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Answers HTTP requests on 127.0.0.1 with a fixed JSON body."));
    parser.addHelpOption();
    const QCommandLineOption port("port", "port to listen on", "port", "8089");
    const QCommandLineOption reply("reply", "the JSON body", "json",
                                   R"({"weather":[{"icon":"10d","description":"light rain"}],"main":{"temp":12.4}})");
    const QCommandLineOption forecast(
        "forecast-reply", "the body for Open-Meteo forecasts (/v1/forecast)", "json",
        R"({"latitude":48.14,"longitude":11.58,"current":{"time":"2026-12-15T12:00","interval":900,"temperature_2m":-2.3,"weather_code":73,"is_day":1}})");
    const QCommandLineOption search(
        "search-reply", "the body for Open-Meteo place searches (/v1/search)", "json",
        R"({"results":[{"id":2867714,"name":"Munich","latitude":48.13743,"longitude":11.57549,"country_code":"DE","country":"Germany","admin1":"Bavaria"}]})");
    parser.addOptions({port, reply, forecast, search});
    parser.process(arguments);

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(parser.value(port).toUInt()))) {
        QTextStream(stderr) << "glimmora-sim weather-server: " << server.errorString() << "\n";
        return 1;
    }
    // The bodies are encoded once and captured by value, so every connection's handler has its own
    // copy.
    const QByteArray other = parser.value(reply).toUtf8();
    const QByteArray forecastBody = parser.value(forecast).toUtf8();
    const QByteArray searchBody = parser.value(search).toUtf8();
    QObject::connect(&server, &QTcpServer::newConnection, [&server, other, forecastBody, searchBody] {
        // One newConnection signal can stand for several connections, so all pending ones are
        // taken.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, other, forecastBody, searchBody] {
                const QByteArray request = socket->readAll();
                // A reply is written only when the data read in this call contains the blank line
                // that ends the HTTP headers.
                if (!request.contains("\r\n\r\n"))
                    return;
                // The target is the second word of the request line. "GET
                // /v1/forecast?latitude=48.1 HTTP/1.1" gives "/v1/forecast?latitude=48.1", which
                // matches by prefix whatever the query. A missing word gives an empty target and
                // the --reply body.
                const QByteArray target = request.left(request.indexOf("\r\n")).split(' ').value(1);
                const QByteArray body = target.startsWith("/v1/forecast") ? forecastBody
                                        : target.startsWith("/v1/search") ? searchBody
                                                                          : other;
                // Content-Length is the body's byte count and the connection is closed after each
                // reply.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            // Each socket deletes itself once the peer or disconnectFromHost ends the connection.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return QCoreApplication::exec();
}
