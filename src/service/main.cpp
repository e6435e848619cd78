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
    return app.exec();
}
