// The bridge message text of a state message (17 entries), and datagrams
// arriving on the reply port.

#include "talk2watch/serializer.h"
#include "talk2watch/udpmodule.h"

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

namespace {
// Builds a state message with 17 entries. Keys "0" to "11" alternate a number and a text for six
// slots; for example, slot 2 gives "4" → 22 and "5" → "2 *". These are followed by "12" to "15"
// and "uuid".
QHash<QString, QVariant> stateMessage()
{
    QHash<QString, QVariant> values;
    for (int slot = 0; slot < 6; ++slot) {
        values.insert(QString::number(2 * slot), 20 + slot);
        values.insert(QString::number(2 * slot + 1), QStringLiteral("%1 *").arg(slot));
    }
    values.insert(QStringLiteral("12"), 1);
    values.insert(QStringLiteral("13"), 87);
    values.insert(QStringLiteral("14"), QStringLiteral("Team meeting in room 4"));
    values.insert(QStringLiteral("15"), 5);
    values.insert(QStringLiteral("uuid"), QStringLiteral("0123456789abcdef0123456789abcde0"));
    return values;
}
} // namespace

// Measures serializing a state message, validating and parsing its text, and receiving datagrams
// on the reply port.
class BenchTextFormat : public QObject
{
    Q_OBJECT
private slots:
    void writeStateMessage()
    {
        Serializer s;
        const QHash<QString, QVariant> values = stateMessage();
        QBENCHMARK {
            s.serialize(QStringLiteral("APPMESSAGE"), QStringLiteral("PEBBLE"), values);
        }
    }

    void readStateMessage()
    {
        Serializer s;
        // The text is serialized once, outside the loop, so only isValid and deserialize are
        // timed.
        const QString text = s.serialize(QStringLiteral("APPMESSAGE"), QStringLiteral("PEBBLE"), stateMessage());
        QBENCHMARK {
            if (s.isValid(text))
                s.deserialize(text);
        }
    }

    // 100 datagrams sent in a burst (within the socket buffer) and read by the endpoint.
    void receiveHundredDatagrams()
    {
        UdpModule endpoint;
        endpoint.listenOnPort(0);
        QUdpSocket sender;
        const QByteArray datagram = "EVENT_TYPE::APP_STARTED::QString$$EVENT_CATEGORY::PEBBLE::QString$$uuid::u::QString";
        int received = 0;
        // Counts each reveivedData emission. The lambda holds received by reference, and both live
        // only within this function.
        connect(&endpoint, &UdpModule::reveivedData, this, [&received] { ++received; });
        // Each iteration resets the count, sends 100 datagrams to loopback and waits up to 10
        // seconds for all 100 to arrive, so delivery is part of the measured time.
        QBENCHMARK {
            received = 0;
            for (int i = 0; i < 100; ++i)
                sender.writeDatagram(datagram, QHostAddress::LocalHost, endpoint.localPort());
            QTRY_COMPARE_WITH_TIMEOUT(received, 100, 10000);
        }
    }
};

QTEST_GUILESS_MAIN(BenchTextFormat)
#include "bench_textformat.moc"
