// glimmora-ctl COMMAND [PAYLOAD]: sends the running service one command, the
// way the companion UI does. glimmora-ctl settings / set KEY VALUE: reads and
// writes the settings file the way the companion UI does.

#include "ctl.h"

#include "watchlink/pebbledaemonlink.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QTextStream>

namespace {
// Used as the D-Bus service name, as the interface name and as the prefix of each command sent.
const QString kTarget = QStringLiteral("com.Quorvex.GlimmoraService");
// The UDP port bridgePortBound looks for in the kernel's socket tables.
constexpr quint16 kBridgePort = 9877;

// What follows a command's name; usage prints it, and only Number is checked before sending.
enum class Payload { None, Number, Flag, Text };

struct Command
{
    const char *name;
    Payload payload;
};

// The names accepted as COMMAND; findCommand matches them exactly, with case.
const Command kCommands[] = {
    {"SHUTDOWN", Payload::None},
    {"START", Payload::None},
    {"AUTHORIZE", Payload::None},
    {"REGISTERUUID", Payload::Text},
    {"DEREGISTERUUID", Payload::Text},
    {"WATCHFACE_INSTALLED", Payload::Text},
    {"SHOW_WEATHER", Payload::Flag},
    {"WEATHER_SERVICE_CHANGED", Payload::Number},
    {"NEW_PLACE_SELECTED", Payload::Text},
    {"WRIST_SHAKE_ENABLED", Payload::Flag},
    {"ADD_OR_REMOVE_VIP", Payload::Number},
    {"SHOW_CALENDAR_CHANGED", Payload::Flag},
    {"CALENDAR_MINUTES_TO_CHECK_CHANGED", Payload::Number},
    {"SEND_BATTERY_INFO", Payload::None},
};

// Returns 2, the exit code for bad arguments, so callers can return its result directly.
int usage(QTextStream &out)
{
    out << "usage: glimmora-ctl COMMAND [PAYLOAD]\n"
           "       glimmora-ctl settings [--dir DIR]\n"
           "       glimmora-ctl set KEY VALUE [--dir DIR]\n"
           "  COMMAND goes to the service as \"" << kTarget << ".COMMAND\" with the payload bytes:\n";
    for (const Command &c : kCommands) {
        out << "    " << c.name;
        if (c.payload == Payload::Number)
            out << " NUMBER";
        else if (c.payload == Payload::Flag)
            out << " true|false";
        else if (c.payload == Payload::Text)
            out << " TEXT";
        out << "\n";
    }
    out << "  settings lists the settings file's keys with their values; set writes one key\n"
           "  (DIR: the service's working folder, default . when it holds data/settings.json,\n"
           "  else $XDG_DATA_HOME/glimmora)\n";
    return 2;
}

const Command *findCommand(const QString &name)
{
    for (const Command &c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

bool isNumber(const QString &text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

// Whether anything is bound to the bridge's command port on this machine.
bool bridgePortBound()
{
    // The tables list local addresses as hex address, colon and a four-digit upper-case hex port:
    // 9877 is 0x2695, giving ":2695".
    const QByteArray port = ":" + QByteArray::number(kBridgePort, 16).toUpper().rightJustified(4, '0');
    // Both the IPv4 and IPv6 tables are read; one that cannot be opened is skipped.
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // simplified() drops leading spaces, so field 1 is the local address; lines with fewer
            // fields, such as the empty last line, are skipped.
            if (fields.size() > 2 && fields.at(1).endsWith(port))
                return true;
        }
    }
    return false;
}

// After AUTHORIZE or START: says when the watch cannot be reached.
void reportWatchLink(QTextStream &err)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // When the daemon is on the bus, only its Connected property is read, waiting up to 2 s; an
    // invalid reply prints nothing, and the port check is skipped.
    if (bus.interface() && bus.interface()->isServiceRegistered(PebbleDaemonLink::kService)) {
        QDBusMessage get = QDBusMessage::createMethodCall(PebbleDaemonLink::kService, PebbleDaemonLink::kPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << PebbleDaemonLink::kInterface << QStringLiteral("Connected");
        const QDBusReply<QVariant> connected = bus.call(get, QDBus::Block, 2000);
        if (connected.isValid() && !connected.value().toBool())
            err << "glimmora-ctl: the Pebble daemon runs, but the watch is not connected to it\n";
        return;
    }
    // Without the daemon, a bound port is taken as reachable and nothing is printed.
    if (!bridgePortBound())
        err << "glimmora-ctl: nothing listens on 127.0.0.1:" << kBridgePort
            << " and no Pebble daemon is on the bus: the watch cannot be reached\n";
}
} // namespace

int Ctl::sendCommand(const QString &command, const QByteArray &payload)
{
    QTextStream err(stderr);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        err << "glimmora-ctl: no D-Bus session bus: " << bus.lastError().message() << "\n";
        return 1;
    }
    // Calls Invoke on path "/", passing "<target>.COMMAND" and the payload bytes as its two
    // arguments.
    QDBusMessage call = QDBusMessage::createMethodCall(kTarget, QStringLiteral("/"), kTarget, QStringLiteral("Invoke"));
    // The bus does not start the service for this call, so when the service is not running the
    // call fails and 1 is returned.
    call.setAutoStartService(false);
    call << kTarget + QLatin1Char('.') + command << payload;
    // Waits up to 5 s; a timeout also comes back as an ErrorMessage and returns 1.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        err << "glimmora-ctl: the service is not reachable (" << reply.errorName() << ": " << reply.errorMessage()
            << ")\n";
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    // A leading '-', such as --help, prints usage; --dir is accepted only after settings or set.
    if (args.isEmpty() || args.first().startsWith(QLatin1Char('-')))
        return usage(err);
    if (args.first() == QLatin1String("settings"))
        return Ctl::listSettings(args.mid(1));
    if (args.first() == QLatin1String("set"))
        return Ctl::setSetting(args.mid(1));

    const Command *command = findCommand(args.first());
    if (!command) {
        err << "glimmora-ctl: unknown command \"" << args.first() << "\"\n";
        return usage(err);
    }
    // At most one payload word; value(1) gives an empty string when it is missing, which fails the
    // Number check and is sent as empty for the other kinds.
    if (args.size() > 2)
        return usage(err);
    const QString payload = args.value(1);
    if (command->payload == Payload::Number && !isNumber(payload)) {
        err << "glimmora-ctl: " << command->name << " takes a number, not \"" << payload << "\"\n";
        return 2;
    }
    const int code = Ctl::sendCommand(args.first(), payload.toLocal8Bit());
    // Checked only after a successful send of AUTHORIZE or START; the exit code stays that of the
    // send.
    if (code == 0 && (args.first() == QLatin1String("AUTHORIZE") || args.first() == QLatin1String("START")))
        reportWatchLink(err);
    return code;
}
