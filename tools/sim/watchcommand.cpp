// glimmora-sim watch: plays the bridge application and the watchface. It
// listens on the bridge's command port, answers authorization and UUID
// registration, reports the watchface start, can send battery reports and
// refresh requests, and shows every state message as the watch would.

#include "simcommands.h"
#include "watchface.h"

#include "common/wiretext.h"
#include "service/service.h"
#include "talk2watch/serializer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>

namespace {

// Holds the socket, the options and the registration state. runWatch fills the public fields after
// binding and before the event loop runs, so every handler sees the final option values.
class SimWatch : public QObject
{
public:
    QUdpSocket socket;
    Serializer serializer;
    QTextStream out{stdout};
    // Both ports are overwritten by runWatch from --reply-port and --ui-port, whose defaults match
    // these values.
    quint16 replyPort = 10131;
    quint16 uiPort = 10771;
    bool plain = false;
    bool verbose = false;
    QString startUuid;     // empty: the first registered one
    bool start = true;
    int battery = -1;
    bool refresh = false;
    // sink is built from out, which works only because out is declared earlier and so is
    // initialized first.
    FrameSink sink{out};
    // Because this is a set, registering the same UUID twice does not count twice toward the start
    // condition.
    QSet<QString> registered;
    // started keeps the watchface start from being scheduled more than once.
    bool started = false;

    // Replies always go to replyPort on loopback, not to the sender address of the incoming
    // datagram.
    void send(const QString &text)
    {
        socket.writeDatagram(WireText::toBytes(text), QHostAddress::LocalHost, replyPort);
    }
    void sendStructured(const QString &type, const QString &category, const QHash<QString, QVariant> &values = {})
    {
        send(serializer.serialize(type, category, values));
    }

    // Text the serializer rejects is handled as a plain command split on "$$". Otherwise
    // EVENT_TYPE and EVENT_CATEGORY are taken out, so only payload keys reach the log and
    // onAppMessage. APPMESSAGE headers are printed only with --verbose.
    void onCommand(const QString &text)
    {
        if (!serializer.isValid(text)) {
            onPlainCommand(text.split(QStringLiteral("$$")));
            return;
        }
        QHash<QString, QVariant> values = serializer.deserialize(text);
        const QString type = values.take(QStringLiteral("EVENT_TYPE")).toString();
        const QString category = values.take(QStringLiteral("EVENT_CATEGORY")).toString();
        if (verbose || type != QLatin1String("APPMESSAGE"))
            out << "<- " << category << ' ' << type << ' ' << values.value(QStringLiteral("uuid")).toString() << Qt::endl;
        // In plain mode, structured auth and registration requests are logged but not answered.
        if (type == QLatin1String("APP_AUTH_RQ") && !plain) {
            out << "-> AUTH_SUCCESS" << Qt::endl;
            sendStructured(QStringLiteral("AUTH_SUCCESS"), QStringLiteral("APP_CONNECTION"));
        } else if (type == QLatin1String("APP_REGISTER_UUID") && !plain) {
            QHash<QString, QVariant> reply;
            reply.insert(QStringLiteral("uuid"), values.value(QStringLiteral("uuid")));
            sendStructured(QStringLiteral("REGISTER_UUID_SUCCESS"), QStringLiteral("APP_CONNECTION"), reply);
            // The success reply goes out before onRegistered, so it comes before any APP_STARTED.
            onRegistered(values.value(QStringLiteral("uuid")).toString());
        } else if (type == QLatin1String("APPMESSAGE")) {
            onAppMessage(values);
        }
    }

    void onPlainCommand(const QStringList &fields)
    {
        out << "<- plain " << fields.join(QStringLiteral(" | ")) << Qt::endl;
        if (!plain)
            return;
        // split always returns at least one element, so first() is valid even for empty text.
        if (fields.first() == QLatin1String("APP_AUTH_RQ")) {
            out << "-> AUTH_SUCCESS (plain)" << Qt::endl;
            send(QStringLiteral("AUTH_SUCCESS"));
        } else if (fields.first() == QLatin1String("APP_REGISTER_UUID") && fields.size() > 1) {
            send(QStringLiteral("REGISTER_UUID_SUCCESS"));
            onRegistered(fields.at(1));
        }
    }

    void onRegistered(const QString &uuid)
    {
        registered.insert(uuid);
        if (startUuid.isEmpty())
            startUuid = uuid;
        // The start fires when the number of distinct registered UUIDs equals all_uuids.size(),
        // and --no-start suppresses it.
        if (start && !started && registered.size() == all_uuids.size()) {
            started = true;
            // The start is sent 100 ms later from the event loop, not inside this handler.
            QTimer::singleShot(100, this, [this] { startWatchface(); });
        }
    }

    void startWatchface()
    {
        out << "-> APP_STARTED " << startUuid << Qt::endl;
        if (plain) {
            send(QStringLiteral("APP_STARTED"));
        } else {
            QHash<QString, QVariant> values;
            values.insert(QStringLiteral("uuid"), startUuid);
            sendStructured(QStringLiteral("APP_STARTED"), QStringLiteral("PEBBLE"), values);
        }
        // Battery and refresh are timed from the start at 500 ms and 700 ms, so they follow
        // APP_STARTED in that order.
        if (battery >= 0)
            QTimer::singleShot(500, this, [this] { sendBattery(); });
        if (refresh)
            QTimer::singleShot(700, this, [this] { sendRefresh(); });
    }

    void sendBattery()
    {
        out << "-> watch battery " << battery << '%' << Qt::endl;
        QHash<QString, QVariant> values;
        values.insert(QStringLiteral("uuid"), startUuid);
        // The level travels as key "0"; --battery 80 sends {"uuid": startUuid, "0": 80}.
        values.insert(QStringLiteral("0"), battery);
        sendStructured(QStringLiteral("APPMESSAGE_RECEIVED"), QStringLiteral("PEBBLE"), values);
    }

    void sendRefresh()
    {
        out << "-> refresh request" << Qt::endl;
        // This request skips the serializer and goes as JSON to uiPort. Its data field is itself
        // compact JSON text embedded as a string.
        const QJsonArray data{QJsonObject{{"key", 1}, {"value", 111}}};
        const QJsonObject message{{"type", "APPMESSAGE"},
                                  {"uuid", startUuid},
                                  {"data", QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))}};
        socket.writeDatagram(QJsonDocument(message).toJson(QJsonDocument::Compact), QHostAddress::LocalHost, uiPort);
    }

    void onAppMessage(const QHash<QString, QVariant> &values)
    {
        sink.show(values.value(QStringLiteral("uuid")).toString(), values);
    }
};

} // namespace

// Returns 1 when the command port cannot be bound; otherwise it runs the event loop and returns
// its exit code.
int runWatch(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays the bridge application and the watchface: answers authorization and UUID\n"
        "registration, reports the watchface start and prints every state message."));
    parser.addHelpOption();
    const QCommandLineOption port("port", "command port to listen on", "port", "9877");
    const QCommandLineOption replyPort("reply-port", "the service's reply port", "port", "10131");
    const QCommandLineOption uiPort("ui-port", "the service's port for watch messages", "port", "10771");
    const QCommandLineOption plain("plain", "answer with the plain one-word replies");
    const QCommandLineOption startUuid("start-uuid", "report this watchface as started (default: the first registered)",
                                       "uuid");
    const QCommandLineOption noStart("no-start", "do not report a watchface start");
    const QCommandLineOption battery("battery", "after the start, report this watch battery level", "percent");
    const QCommandLineOption refresh("refresh", "after the start, send a refresh request");
    const QCommandLineOption reply("reply", "a text to send to the service at once (repeatable)", "text");
    const QCommandLineOption frames("frames", "stop after this many state messages", "n", "0");
    const QCommandLineOption seconds("seconds", "stop after this many seconds", "s", "0");
    const QCommandLineOption verbose("verbose", "also print each state message's header");
    const QCommandLineOption pngDir("png-dir", "write every state message as a PNG picture of the screen here", "dir");
    parser.addOptions({port, replyPort, uiPort, plain, startUuid, noStart, battery, refresh, reply, frames, seconds,
                       verbose, pngDir});
    parser.process(arguments);

    SimWatch sim;
    QTextStream err(stderr);
    // toUInt gives 0 for text that is not a number, and the cast to quint16 keeps only the low 16
    // bits.
    if (!sim.socket.bind(QHostAddress::LocalHost, quint16(parser.value(port).toUInt()))) {
        err << "glimmora-sim watch: cannot listen on port " << parser.value(port) << ": "
            << sim.socket.errorString() << "\n";
        return 1;
    }
    sim.replyPort = quint16(parser.value(replyPort).toUInt());
    sim.uiPort = quint16(parser.value(uiPort).toUInt());
    sim.plain = parser.isSet(plain);
    sim.verbose = parser.isSet(verbose);
    sim.startUuid = parser.value(startUuid);
    sim.start = !parser.isSet(noStart);
    // -1 means no battery report. startWatchface sends one only for values of 0 or more.
    sim.battery = parser.isSet(battery) ? parser.value(battery).toInt() : -1;
    sim.refresh = parser.isSet(refresh);
    sim.sink.stopAfterFrames = parser.value(frames).toInt();
    sim.sink.pngDir = parser.value(pngDir);
    // A failed mkpath is not reported here; the later saves then fail and print no "frame" lines.
    if (!sim.sink.pngDir.isEmpty())
        QDir().mkpath(sim.sink.pngDir);
    // --reply texts are sent at once, before any command arrives, exactly as given.
    for (const QString &text : parser.values(reply))
        sim.send(text);

    // One readyRead can cover several datagrams, so the loop drains them all.
    QObject::connect(&sim.socket, &QUdpSocket::readyRead, &sim, [&sim] {
        while (sim.socket.hasPendingDatagrams())
            sim.onCommand(WireText::fromBytes(sim.socket.receiveDatagram().data()));
    });
    // 0 or text that is not a number sets no timer, so the program ends only through the frame
    // limit or from outside.
    if (const int s = parser.value(seconds).toInt(); s > 0)
        QTimer::singleShot(s * 1000, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}
