// glimmora-sim pebble-daemon: plays the Linux Pebble daemon on the session
// bus (org.cobble.Daemon), with a watch behind it. It draws every
// SendAppMessage as the watch would, answers LaunchApp with the app's start,
// and can take the watch out of range and back or report its battery.
// glimmora-sim pebble tells a running player to do so.

#include "simcommands.h"
#include "watchface.h"

#include "common/watchfaceuuid.h"
#include "common/wiretext.h"
#include "watchlink/daemonvalues.h"
#include "watchlink/pebbledaemonlink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QDir>
#include <QTextStream>
#include <QTimer>

namespace {

// The player's own controls, beside the daemon's interface on its object.
const QString kControl = QStringLiteral("com.Quorvex.GlimmoraSim.PebbleDaemon");

// Answers every call on its object path by hand, without adaptors: handleMessage picks a method by
// member name and signature and replies on bus. The fields hold the simulated watch's state, which
// the control methods and timers in runPebbleDaemon change and announce as signals.
class SimDaemon : public QDBusVirtualObject
{
public:
    // The sink writes to this same stream, so the daemon's log lines and the drawn frames come out
    // interleaved in order.
    QTextStream out{stdout};
    FrameSink sink{out};
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Starts in range; runPebbleDaemon clears it for --away. While it is false, SendAppMessage is
    // refused.
    bool connected = true;
    // The value -1 stands for no battery report yet; it is published as the 16-bit 'n' type.
    short battery = -1;
    // Counts accepted SendAppMessage calls. Because of the pre-increment, the first reply carries
    // 1, and refused calls do not advance it.
    uint txn = 0;
    // Empty until the first startApp; it is used to announce the previous app's stop when another
    // app starts.
    QString running; // the app on the watch's screen

    // The XML only describes the interfaces. Dispatch in handleMessage does not read it, so a
    // method or property added to one must be added to the other by hand.
    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.cobble.Daemon\">"
            "<method name=\"SendAppMessage\"><arg name=\"app_uuid\" type=\"s\" direction=\"in\"/>"
            "<arg name=\"data\" type=\"a{i(sv)}\" direction=\"in\"/><arg name=\"wait_ack\" type=\"b\" direction=\"in\"/>"
            "<arg name=\"txn\" type=\"u\" direction=\"out\"/></method>"
            "<method name=\"LaunchApp\"><arg name=\"uuid\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"StopApp\"><arg name=\"uuid\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"Ping\"><arg type=\"b\" direction=\"out\"/></method>"
            "<property name=\"Connected\" type=\"b\" access=\"read\"/>"
            "<property name=\"BatteryLevel\" type=\"n\" access=\"read\"/>"
            "<property name=\"WatchAddress\" type=\"s\" access=\"read\"/>"
            "<signal name=\"AppMessageReceived\"><arg type=\"s\"/><arg type=\"a{i(sv)}\"/></signal>"
            "<signal name=\"AckReceived\"><arg type=\"u\"/></signal>"
            "<signal name=\"NackReceived\"><arg type=\"u\"/></signal>"
            "<signal name=\"ConnectionChanged\"><arg type=\"b\"/></signal>"
            "<signal name=\"BatteryChanged\"><arg type=\"n\"/></signal>"
            "<signal name=\"AppRunStateChanged\"><arg type=\"s\"/><arg type=\"b\"/></signal>"
            "</interface>"
            "<interface name=\"com.Quorvex.GlimmoraSim.PebbleDaemon\">"
            "<method name=\"SetInRange\"><arg type=\"b\" direction=\"in\"/></method>"
            "<method name=\"ReportBattery\"><arg type=\"n\" direction=\"in\"/></method>"
            "<method name=\"StartApp\"><arg type=\"s\" direction=\"in\"/></method>"
            "</interface>");
    }

    // The Properties interface is checked first. The daemon's methods then match by member name
    // and exact signature, whatever interface the call names. A SendAppMessage with any other
    // signature falls through to the UnknownMethod error. Returning true tells Qt the message was
    // handled.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties"))
            return answerProperties(message);
        if (member == QLatin1String("SendAppMessage") && message.signature() == QLatin1String("sa{i(sv)}b"))
            return sendAppMessage(message);
        if (member == QLatin1String("LaunchApp") && message.signature() == QLatin1String("s")) {
            out << "<- LaunchApp " << args.at(0).toString() << Qt::endl;
            // LaunchApp is answered at once. The app start, with its AppRunStateChanged signal,
            // follows 100 ms later from the event loop, after the reply.
            bus.send(message.createReply());
            const QString uuid = args.at(0).toString();
            // Capturing this is valid because the daemon lives on runPebbleDaemon's stack until
            // the event loop has returned.
            QTimer::singleShot(100, qApp, [this, uuid] { startApp(uuid); });
            return true;
        }
        if (member == QLatin1String("StopApp") && message.signature() == QLatin1String("s")) {
            bus.send(message.createReply());
            // StopApp announces the given UUID as not running without comparing it to the running
            // field and without changing that field.
            emitSignal(QStringLiteral("AppRunStateChanged"), {args.at(0), false});
            return true;
        }
        // Ping accepts any signature and answers with the current in-range flag.
        if (member == QLatin1String("Ping"))
            return bus.send(message.createReply(QVariantList{connected}));
        if (message.interface() == kControl)
            return control(message);
        // Every unmatched call still gets an error reply, so a caller never waits until its
        // timeout.
        bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                          QStringLiteral("No such method ") + member));
        return true;
    }

    // Out of range, the call gets a NotConnected error, no txn is used and nothing is drawn. In
    // range, the a{i(sv)} dictionary becomes a hash keyed by the decimal form of each integer key.
    // The reply goes out before the frame is drawn.
    bool sendAppMessage(const QDBusMessage &message)
    {
        if (!connected) {
            out << "<- SendAppMessage while out of range: NotConnected" << Qt::endl;
            return bus.send(message.createErrorReply(QStringLiteral("org.cobble.Daemon.NotConnected"),
                                                     QStringLiteral("watch is not connected")));
        }
        const QString uuid = message.arguments().at(0).toString();
        // This demarshalling relies on DaemonValues::registerTypes having run first, which
        // runPebbleDaemon does before creating the daemon.
        const auto dictionary = qdbus_cast<DaemonDictionary>(message.arguments().at(1));
        QHash<QString, QVariant> values;
        for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
            const QVariant payload = it.value().payload.variant();
            // The frame is drawn from wire characters, as the bridge hands them.
            values.insert(QString::number(it.key()), payload.typeId() == QMetaType::QString
                                                         ? QVariant(WireText::utf8(payload.toString()))
                                                         : payload);
            if (sink.verbose)
                out << "   " << it.key() << ' ' << it.value().tag << ' ' << payload.toString() << Qt::endl;
        }
        bus.send(message.createReply(QVariantList{++txn}));
        sink.show(uuid, values);
        return true;
    }

    // Get carries the interface name first and the property name second, hence argument 1. A
    // missing argument gives an empty name and the InvalidArgs error. GetAll returns the same
    // three properties whichever interface it names, and Set always fails.
    bool answerProperties(const QDBusMessage &message)
    {
        const QVariantMap all{{QStringLiteral("Connected"), connected},
                              {QStringLiteral("BatteryLevel"), QVariant::fromValue(battery)},
                              {QStringLiteral("WatchAddress"), QStringLiteral("sim")}};
        if (message.member() == QLatin1String("GetAll"))
            return bus.send(message.createReply(QVariantList{all}));
        const QString name = message.arguments().value(1).toString();
        if (message.member() == QLatin1String("Get") && all.contains(name))
            return bus.send(message.createReply(QVariantList{QVariant::fromValue(QDBusVariant(all.value(name)))}));
        return bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                 QStringLiteral("No such property")));
    }

    // An unknown member on the control interface still gets a plain success reply and changes
    // nothing. A missing argument reads as an invalid QVariant, so SetInRange without one means
    // out of range.
    bool control(const QDBusMessage &message)
    {
        const QVariant arg = message.arguments().value(0);
        if (message.member() == QLatin1String("SetInRange"))
            setInRange(arg.toBool());
        else if (message.member() == QLatin1String("ReportBattery"))
            reportBattery(short(arg.toInt()));
        else if (message.member() == QLatin1String("StartApp"))
            startApp(arg.toString());
        return bus.send(message.createReply());
    }

    void emitSignal(const QString &name, const QVariantList &args)
    {
        // Signals come from the same path and interface constants that the object is registered
        // under, so listeners on the daemon's interface receive them.
        QDBusMessage signal = QDBusMessage::createSignal(PebbleDaemonLink::kPath, PebbleDaemonLink::kInterface, name);
        signal.setArguments(args);
        bus.send(signal);
    }

    void setInRange(bool inRange)
    {
        // Nothing is printed or signalled when the state does not change, so a second "away" is
        // silent.
        if (inRange == connected)
            return;
        connected = inRange;
        out << (connected ? "-> the watch is back in range" : "-> the watch goes out of range") << Qt::endl;
        emitSignal(QStringLiteral("ConnectionChanged"), {connected});
    }

    // Every report is printed and signalled, even when the level repeats. The value is not
    // range-checked, so "battery 150" is published as 150.
    void reportBattery(short level)
    {
        battery = level;
        out << "-> watch battery " << level << '%' << Qt::endl;
        emitSignal(QStringLiteral("BatteryChanged"), {QVariant::fromValue(level)});
    }

    void startApp(const QString &uuid)
    {
        // Switching to a different app first announces the old one as stopped and then the new one
        // as running. Starting the app already running only repeats the running signal.
        if (!running.isEmpty() && running != uuid)
            emitSignal(QStringLiteral("AppRunStateChanged"), {running, false});
        running = uuid;
        out << "-> AppRunStateChanged " << uuid << " running" << Qt::endl;
        emitSignal(QStringLiteral("AppRunStateChanged"), {uuid, true});
    }
};

} // namespace

// Registers the simulated daemon, schedules the optional app start and battery report, and runs
// the event loop until quit. It returns 1 when there is no session bus or the service cannot be
// taken.
int runPebbleDaemon(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays the Linux Pebble daemon (org.cobble.Daemon) on the session bus with a watch behind it:\n"
        "prints every message for the watchface and answers LaunchApp with the app's start.\n"
        "'glimmora-sim pebble' takes the watch out of range and back or reports its battery."));
    parser.addHelpOption();
    const QCommandLineOption startUuid("start-uuid", "report this watchface as started once the name is taken "
                                                     "(default: this build's first variant)", "uuid");
    const QCommandLineOption noStart("no-start", "do not report a watchface start");
    const QCommandLineOption battery("battery", "after the start, report this watch battery level", "percent");
    const QCommandLineOption away("away", "start with the watch out of range");
    const QCommandLineOption frames("frames", "stop after this many state messages", "n", "0");
    const QCommandLineOption seconds("seconds", "stop after this many seconds", "s", "0");
    const QCommandLineOption verbose("verbose", "also print each value with its tag");
    const QCommandLineOption pngDir("png-dir", "write every state message as a PNG picture of the screen here", "dir");
    parser.addOptions({startUuid, noStart, battery, away, frames, seconds, verbose, pngDir});
    parser.process(arguments);

    // The custom D-Bus types must be registered before any a{i(sv)} message arrives and is
    // demarshalled.
    DaemonValues::registerTypes();
    SimDaemon daemon;
    QTextStream err(stderr);
    if (!daemon.bus.isConnected()) {
        err << "glimmora-sim pebble-daemon: no session bus\n";
        return 1;
    }
    daemon.connected = !parser.isSet(away);
    daemon.sink.stopAfterFrames = parser.value(frames).toInt();
    daemon.sink.verbose = parser.isSet(verbose);
    daemon.sink.pngDir = parser.value(pngDir);
    if (!daemon.sink.pngDir.isEmpty())
        QDir().mkpath(daemon.sink.pngDir);
    // The object is registered before the well-known name is taken, so once clients can see the
    // name, calls on the path are answered. If either step fails, the bus's last error is printed
    // and the exit code is 1.
    if (!daemon.bus.registerVirtualObject(PebbleDaemonLink::kPath, &daemon)
        || !daemon.bus.registerService(PebbleDaemonLink::kService)) {
        err << "glimmora-sim pebble-daemon: cannot take " << PebbleDaemonLink::kService << ": "
            << daemon.bus.lastError().message() << "\n";
        return 1;
    }
    daemon.out << "playing the Pebble daemon on the session bus" << Qt::endl;

    if (!parser.isSet(noStart)) {
        // An empty or absent --start-uuid falls back to watchfaceUuidBase() with '0' appended.
        const QString uuid = parser.value(startUuid).isEmpty() ? watchfaceUuidBase() + QLatin1Char('0')
                                                               : parser.value(startUuid);
        // The value -1 means no battery report. A given negative percentage also skips the report,
        // because of the level >= 0 check below.
        const int level = parser.isSet(battery) ? parser.value(battery).toInt() : -1;
        // The start comes 500 ms after the loop starts, and the battery report 500 ms after that.
        // The lambdas hold daemon by reference, which stays valid because exec runs inside this
        // function.
        QTimer::singleShot(500, qApp, [&daemon, uuid, level] {
            daemon.startApp(uuid);
            if (level >= 0)
                QTimer::singleShot(500, qApp, [&daemon, level] { daemon.reportBattery(short(level)); });
        });
    }
    // A value of 0, the default, sets no time limit.
    if (const int s = parser.value(seconds).toInt(); s > 0)
        QTimer::singleShot(s * 1000, qApp, &QCoreApplication::quit);
    const int code = QCoreApplication::exec();
    // The name and the object are released after the loop ends, before daemon goes out of scope.
    daemon.bus.unregisterService(PebbleDaemonLink::kService);
    daemon.bus.unregisterObject(PebbleDaemonLink::kPath);
    return code;
}

// Maps one action word to a method on the player's control interface and calls it over the session
// bus with a 5-second timeout. It returns 1 on any error reply, for example when no player holds
// the name.
int runPebble(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tells a running 'glimmora-sim pebble-daemon' what the watch does."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("away, back, battery PERCENT or start UUID"));
    parser.process(arguments);
    const QStringList words = parser.positionalArguments();
    const QString action = words.value(0);
    QString method;
    QVariant argument;
    if (action == QLatin1String("away") || action == QLatin1String("back")) {
        method = QStringLiteral("SetInRange");
        // "back" sends true and "away" sends false, which become the in-range state.
        argument = action == QLatin1String("back");
    } else if (action == QLatin1String("battery") && words.size() == 2) {
        method = QStringLiteral("ReportBattery");
        // toShort yields 0 for text that is not a number, so "battery x" reports 0%, while
        // "battery 42" reports 42.
        argument = QVariant::fromValue(short(words.at(1).toShort()));
    } else if (action == QLatin1String("start") && words.size() == 2) {
        method = QStringLiteral("StartApp");
        argument = words.at(1);
    } else {
        // showHelp ends the process with exit code 2, so method is never empty below.
        parser.showHelp(2);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(PebbleDaemonLink::kService, PebbleDaemonLink::kPath, kControl, method);
    call << argument;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        QTextStream(stderr) << "glimmora-sim pebble: " << reply.errorMessage() << "\n";
        return 1;
    }
    return 0;
}
