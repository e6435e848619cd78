// glimmora-ctl COMMAND [PAYLOAD]: sends the running service one command, the
// way the companion UI does.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTextStream>

namespace {
const QString kTarget = QStringLiteral("com.Quorvex.GlimmoraService");

int usage()
{
    QTextStream(stderr) << "usage: glimmora-ctl COMMAND [PAYLOAD]\n"
                           "  sends \"" << kTarget << ".COMMAND\" with the payload bytes to the service\n"
                           "  commands: SHUTDOWN START AUTHORIZE REGISTERUUID DEREGISTERUUID WATCHFACE_INSTALLED\n"
                           "            SHOW_WEATHER WEATHER_SERVICE_CHANGED NEW_PLACE_SELECTED WRIST_SHAKE_ENABLED\n"
                           "            ADD_OR_REMOVE_VIP SHOW_CALENDAR_CHANGED CALENDAR_MINUTES_TO_CHECK_CHANGED\n"
                           "            SEND_BATTERY_INFO\n";
    return 2;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2 || args.first().startsWith(QLatin1Char('-')))
        return usage();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTextStream(stderr) << "glimmora-ctl: no D-Bus session bus: " << bus.lastError().message() << "\n";
        return 1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kTarget, QStringLiteral("/"), kTarget,
                                                       QStringLiteral("Invoke"));
    call.setAutoStartService(false);
    const QByteArray payload = args.size() > 1 ? args.at(1).toLocal8Bit() : QByteArray();
    call << kTarget + QLatin1Char('.') + args.first() << payload;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        QTextStream(stderr) << "glimmora-ctl: the service is not reachable (" << reply.errorName() << ": "
                            << reply.errorMessage() << ")\n";
        return 1;
    }
    return 0;
}
