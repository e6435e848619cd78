#include "service.h"

#include "common/logging.h"
#include "platform/unixsignals.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("glimmora-service"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GLIMMORA_VERSION));

    // A service manager stops us with SIGTERM, a terminal with SIGINT; both
    // take the normal quit path so that the data is saved.
    UnixSignalWatcher stopSignals({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&stopSignals, &UnixSignalWatcher::received, &app, [](int signalNumber) {
        qCInfo(lcService) << "Received signal" << signalNumber << "- shutting down";
        QCoreApplication::quit();
    });

    Service service;
    // Another program (or another account) holding a port would get the
    // bridge's and the UI's datagrams: better no service than that one.
    if (!service.isListening()) {
        const ServiceEndpoints ports;
        qCCritical(lcService).noquote()
            << QStringLiteral("Cannot listen on 127.0.0.1 UDP ports %1 and %2: another program holds one of them. "
                              "Stopping; find it with: ss -ulpn 'sport = :%1 or sport = :%2'")
                   .arg(ports.uiListenPort)
                   .arg(ports.bridgeListenPort);
        return 1;
    }
    return app.exec();
}
