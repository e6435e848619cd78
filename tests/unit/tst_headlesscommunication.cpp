/*
 * Checks HeadlessCommunication's UDP link, with UdpPeer sockets standing in for the UI and the
 * watchface. Outgoing text is sent as Latin-1 bytes, to the UI port by sendMessage and to the
 * watchface port by sendToWatchface. Incoming datagrams are decoded as Latin-1 and emitted through
 * receivedData, one signal per datagram and in order. In both directions the text ends at the
 * first zero byte or character. The second constructor argument is the port to bind, and 0 lets
 * the system pick a free one, which localPort() then reports.
 */
#include "udppeer.h"
#include "uilink/headlesscommunication.h"

#include <QSignalSpy>
#include <QTest>

class TestHeadlessCommunication : public QObject
{
    Q_OBJECT
private slots:
    void outgoingBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << "toast$$Connected to Talk2Watch" << QByteArray("toast$$Connected to Talk2Watch");
        QTest::newRow("latin-1 is one byte") << QString::fromUtf8("caf\xc3\xa9") << QByteArray("caf\xe9");
        // The euro sign lies above U+00FF, so Latin-1 cannot hold it and it goes out as a single
        // '?'.
        QTest::newRow("above 255 becomes ?") << QString::fromUtf8("5 \xe2\x82\xac") << QByteArray("5 ?");
        QTest::newRow("cut at the first zero") << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")
                                               << QByteArray("ab");
        // UTF-8 prepared by the caller travels unchanged, byte for byte.
        QTest::newRow("utf-8 as bytes") << QString::fromLatin1("newHubAccount$$M\xc3\xbcnchen")
                                        << QByteArray("newHubAccount$$M\xc3\xbcnchen");
    }
    void outgoingBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        UdpPeer ui;
        UdpPeer watch;
        // Both peers get the same text, so the two send paths are checked against one expected
        // byte string.
        HeadlessCommunication link(nullptr, 0, ui.port(), watch.port());
        link.sendMessage(text);
        link.sendToWatchface(text);
        QVERIFY(ui.waitFor(1));
        QVERIFY(watch.waitFor(1));
        QCOMPARE(ui.received(), QByteArrayList{bytes});
        QCOMPARE(watch.received(), QByteArrayList{bytes});
    }

    void incomingDatagrams_data()
    {
        QTest::addColumn<QByteArrayList>("sent");
        QTest::addColumn<QStringList>("expected");
        // An empty datagram still produces one signal, carrying an empty string.
        QTest::newRow("empty datagram") << QByteArrayList{""} << QStringList{""};
        QTest::newRow("two in order") << QByteArrayList{"first", "second"} << QStringList{"first", "second"};
        QTest::newRow("cut at zero") << QByteArrayList{QByteArray("ab\0cd", 5)} << QStringList{"ab"};
        QTest::newRow("bytes as latin-1") << QByteArrayList{"\xff\xc3\xa9"}
                                          << QStringList{QString::fromLatin1("\xff\xc3\xa9")};
        // 65507 bytes is the largest UDP payload over IPv4, and a datagram of that size must
        // arrive whole.
        QTest::newRow("largest datagram") << QByteArrayList{QByteArray(65507, 'x')}
                                          << QStringList{QString(65507, QLatin1Char('x'))};
    }
    void incomingDatagrams()
    {
        QFETCH(QByteArrayList, sent);
        QFETCH(QStringList, expected);
        HeadlessCommunication link(nullptr, 0, 1, 1);
        QVERIFY(link.localPort() != 0);
        QSignalSpy spy(&link, &HeadlessCommunication::receivedData);
        UdpPeer peer;
        for (const QByteArray &bytes : sent)
            peer.send(bytes, link.localPort());
        QTRY_COMPARE(spy.size(), expected.size());
        // Waiting a little longer and checking again catches extra signals beyond the expected
        // count, such as a datagram reported twice.
        QTest::qWait(50);
        QCOMPARE(spy.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(spy.at(i).at(0).toString(), expected.at(i));
    }

    // Each batch is read until the queue is empty; the socket must keep
    // announcing datagrams that come after that.
    void datagramsAfterAnEmptyQueueArrive()
    {
        HeadlessCommunication link(nullptr, 0, 1, 1);
        QSignalSpy spy(&link, &HeadlessCommunication::receivedData);
        UdpPeer peer;
        for (int i = 1; i <= 3; ++i) {
            peer.send(QByteArray::number(i), link.localPort());
            QTRY_COMPARE(spy.size(), i);
            QCOMPARE(spy.last().at(0).toString(), QString::number(i));
        }
    }

    void bindFailureKeepsSending()
    {
        UdpPeer taken;
        UdpPeer ui;
        // Binding to a port that another socket holds fails, yet sending through the link must
        // still work.
        HeadlessCommunication link(nullptr, taken.port(), ui.port(), ui.port());
        link.sendMessage(QStringLiteral("still here"));
        QVERIFY(ui.waitFor(1));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessCommunication)
#include "tst_headlesscommunication.moc"
