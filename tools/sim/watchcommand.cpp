// glimmora-sim watch: plays the bridge application on its command port,
// prints every command it receives and can send replies to the service.

#include "simcommands.h"

#include "common/wiretext.h"
#include "talk2watch/serializer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>

namespace {

QString describe(const Serializer &serializer, const QString &text)
{
    if (!serializer.isValid(text))
        return QStringLiteral("plain  ") + text.split(QStringLiteral("$$")).join(QStringLiteral(" | "));
    QHash<QString, QVariant> values = serializer.deserialize(text);
    const QString type = values.take(QStringLiteral("EVENT_TYPE")).toString();
    const QString category = values.take(QStringLiteral("EVENT_CATEGORY")).toString();
    QStringList keys = values.keys();
    // Numbered dictionary entries in numeric order, named values after them.
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        bool aNum = false, bNum = false;
        const int an = a.toInt(&aNum), bn = b.toInt(&bNum);
        if (aNum && bNum)
            return an < bn;
        if (aNum != bNum)
            return aNum;
        return a < b;
    });
    QStringList parts;
    for (const QString &key : keys) {
        const QVariant value = values.value(key);
        // Texts arrive as UTF-8 bytes, one per character.
        const QString shown = value.typeId() == QMetaType::QString
                                  ? QLatin1Char('"') + QString::fromUtf8(value.toString().toLatin1()) + QLatin1Char('"')
                                  : value.toString();
        parts << key + QLatin1Char('=') + shown;
    }
    return category + QLatin1Char(' ') + type + QStringLiteral("  ") + parts.join(QLatin1Char(' '));
}

} // namespace

int runWatch(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Listens like the bridge application on its command port and prints every command.\n"
        "Replies given with --reply are sent to the service's reply port first."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("command port to listen on"),
                                  QStringLiteral("port"), QStringLiteral("9877"));
    const QCommandLineOption replyPort(QStringLiteral("reply-port"), QStringLiteral("the service's reply port"),
                                       QStringLiteral("port"), QStringLiteral("10131"));
    const QCommandLineOption reply(QStringLiteral("reply"), QStringLiteral("a text to send to the service (repeatable)"),
                                   QStringLiteral("text"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("stop after this many commands"),
                                   QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("stop after this many seconds"),
                                     QStringLiteral("s"), QStringLiteral("0"));
    parser.addOptions({port, replyPort, reply, count, seconds});
    parser.process(arguments);

    QTextStream out(stdout);
    QTextStream err(stderr);
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, quint16(parser.value(port).toUInt()))) {
        err << "glimmora-sim watch: cannot listen on port " << parser.value(port) << ": " << socket.errorString()
            << "\n";
        return 1;
    }
    const quint16 servicePort = quint16(parser.value(replyPort).toUInt());
    for (const QString &text : parser.values(reply))
        socket.writeDatagram(WireText::toBytes(text), QHostAddress::LocalHost, servicePort);

    const int stopAfter = parser.value(count).toInt();
    int received = 0;
    Serializer serializer;
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        while (socket.hasPendingDatagrams()) {
            const QString text = WireText::fromBytes(socket.receiveDatagram().data());
            out << describe(serializer, text) << Qt::endl;
            if (stopAfter > 0 && ++received >= stopAfter)
                QCoreApplication::quit();
        }
    });
    if (const int s = parser.value(seconds).toInt(); s > 0)
        QTimer::singleShot(s * 1000, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}
