// Authorization, UUID registration and the watchface start, driven by the
// bridge's replies arriving on the service's reply port.

#include "messagetext.h"
#include "talk2watch/talk2watchinterface.h"
#include "testservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

namespace {
// Every reply is a "$$"-joined list of name::value::type fields; kConn is the category field
// shared by authorization and registration replies.
const QString kConn = QStringLiteral("$$EVENT_CATEGORY::APP_CONNECTION::QString");
const QString kAuthSuccess = "EVENT_TYPE::AUTH_SUCCESS::QString" + kConn;
// The error reply adds an error field to the same shape; each one received yields one "Action
// Failed" toast.
const QString kAuthError = "EVENT_TYPE::AUTH_ERROR::QString" + kConn + "$$error::APP_KEY_MISMATCH::QString";

// Builds a structured watchface start in its own event category; an empty uuid gives the field
// "uuid::::QString".
QString appStarted(const QString &uuid)
{
    return "EVENT_TYPE::APP_STARTED::QString$$EVENT_CATEGORY::PEBBLE::QString$$uuid::" + uuid + "::QString";
}
} // namespace

// The UDP peer plays the bridge: reply() sends text to the reply port the service's interface
// reports, while commands() and toasts() read what the service sent to the watch and ui peers.
struct Link
{
    ScratchDir scratch;
    TestService t;
    UdpPeer bridge; // sends the bridge's replies

    explicit Link(const QByteArray &settings = "{}")
    {
        t.startQuiet(settings);
    }
    void reply(const QString &text) { bridge.send(text.toLatin1(), t.probe().talk2Watch()->replyPort()); }
    // The commands sent since the last call.
    QStringList commands(int waitMs = 150)
    {
        QStringList out;
        for (const QByteArray &b : t.watch.received(waitMs))
            out << QString::fromLatin1(b);
        // Clearing after reading makes successive calls return disjoint batches, which tests use
        // to check that a later reply sent nothing.
        t.watch.clear();
        return out;
    }
    // Unlike commands(), this never clears the ui peer, and the tests read its size as a running
    // total of toasts.
    QByteArrayList toasts(int waitMs = 0)
    {
        QByteArrayList out;
        for (const QByteArray &b : t.ui.received(waitMs))
            if (b.startsWith("toast$$"))
                out << b;
        return out;
    }
};

class TestWatchLink : public QObject
{
    Q_OBJECT
private slots:
    // One AUTHORIZE invoke sends the request twice: first as name::value::type entries, then as a
    // plain "$$"-separated line ending in key, transport, port and description.
    void authorizationRequestCarriesTheAppValues()
    {
        Link link;
        link.t.probe().handleInvoke("AUTHORIZE");
        const QStringList sent = link.commands();
        QCOMPARE(sent.size(), 2);
        const Entries request = entriesOf(sent.at(0));
        // The expected app key is the watchface uuid base with "0" appended.
        const QString key = watchfaceUuidBase() + "0";
        QCOMPARE(request.value("EVENT_TYPE"), text("APP_AUTH_RQ"));
        QCOMPARE(request.value("appKey"), text(key));
        QCOMPARE(request.value("appName"), text(QCoreApplication::applicationName()));
        QCOMPARE(request.value("port"), text("10131"));
        QCOMPARE(request.value("description"), text("Glimmora Watchface Companion App"));
        QVERIFY(sent.at(1).startsWith("APP_AUTH_RQ$$"));
        QVERIFY(sent.at(1).endsWith("$$" + key + "$$UDP$$10131$$Glimmora Watchface Companion App"));
    }

    // A structured success toasts once and registers five variants, the base plus all_uuids.at(0)
    // to at(4), each sent in both forms, giving ten commands in variant order.
    void structuredSuccessRegistersEveryVariant()
    {
        Link link;
        link.reply(kAuthSuccess);
        QTRY_COMPARE(link.toasts(), QByteArrayList{"toast$$Connected to Talk2Watch"});
        const QStringList sent = link.commands(200);
        QCOMPARE(sent.size(), 10);
        for (int i = 0; i < 5; ++i) {
            const QString uuid = watchfaceUuidBase() + all_uuids.at(i);
            QCOMPARE(entriesOf(sent.at(2 * i)).value("uuid"), text(uuid));
            QVERIFY(sent.at(2 * i + 1).startsWith("APP_REGISTER_UUID$$" + uuid + "$$"));
        }
        // The first structured reply closed the plain path for good.
        link.reply("AUTH_SUCCESS");
        // The plain AUTH_SUCCESS sends nothing and the toast list is unchanged.
        QCOMPARE(link.commands(200).size(), 0);
        QCOMPARE(link.toasts(), QByteArrayList{"toast$$Connected to Talk2Watch"});
    }

    // Each row is a structured reply of a different kind; any one of them must stop a later plain
    // AUTH_SUCCESS from toasting or registering.
    void anyStructuredReplyClosesThePlainPath_data()
    {
        QTest::addColumn<QString>("structured");
        const QString uuid = "$$uuid::" + watchfaceUuidBase() + "0::QString";
        QTest::newRow("registration") << "EVENT_TYPE::REGISTER_UUID_SUCCESS::QString" + kConn + uuid;
        QTest::newRow("deregistration") << "EVENT_TYPE::DEREGISTER_UUID_SUCCESS::QString" + kConn + uuid;
        QTest::newRow("watchface start") << appStarted(watchfaceUuidBase() + "4");
        QTest::newRow("authorization error") << kAuthError;
    }
    void anyStructuredReplyClosesThePlainPath()
    {
        QFETCH(QString, structured);
        Link link;
        link.reply(structured);
        link.reply(structured); // a second one finds the path closed already
        QTest::qWait(300);
        // Discards whatever the structured replies caused, such as a watchface start's messages,
        // so the final check sees only what the plain reply sends.
        link.commands();
        // The count is taken as a baseline because the authorization error row has already
        // toasted.
        const qsizetype toastsBefore = link.toasts().size();
        link.reply("AUTH_SUCCESS");
        QTest::qWait(300);
        QCOMPARE(link.toasts().size(), toastsBefore); // no "Connected" toast
        QCOMPARE(link.commands().size(), 0);         // and no registrations
    }

    // The plain path is still open for the first reply, so the plain and then the structured
    // success each register, giving 2 × 10 commands.
    void plainThenStructuredRegistersTwice()
    {
        Link link;
        link.reply("AUTH_SUCCESS");
        QTRY_COMPARE(link.toasts().size(), 1);
        link.reply(kAuthSuccess);
        QTRY_COMPARE(link.toasts().size(), 2);
        QCOMPARE(link.commands(200).size(), 20);
    }

    // Rows list replies in order and the expected "Action Failed" toasts: once a structured error
    // has arrived a later plain mismatch adds none, so row three gives one, and unknown plain text
    // gives none.
    void authorizationFailures_data()
    {
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<int>("toasts");
        QTest::newRow("two structured errors") << QStringList{kAuthError, kAuthError} << 2;
        QTest::newRow("plain key mismatch") << QStringList{"AUTH_KEY_MISMATCH"} << 1;
        QTest::newRow("plain after structured error") << QStringList{kAuthError, "AUTH_KEY_MISMATCH"} << 1;
        QTest::newRow("unknown plain text") << QStringList{"HELLO"} << 0;
    }
    void authorizationFailures()
    {
        QFETCH(QStringList, replies);
        QFETCH(int, toasts);
        // The preset uuidInUse shows that failures leave it as it was and send nothing to the
        // watch.
        Link link("{\"uuidInUse\": \"keep\"}");
        for (const QString &r : replies)
            link.reply(r);
        QTest::qWait(200);
        // QByteArrayList(n, value) builds n copies, so the row's count maps straight to identical
        // toast lines.
        QCOMPARE(link.toasts(), QByteArrayList(toasts, "toast$$Action Failed"));
        QCOMPARE(link.commands().size(), 0);
        QCOMPARE(link.t.probe().uuidInUse(), QStringLiteral("keep"));
    }

    // Columns hold the starting settings, the reply, the expected uuidInUse, key "16"'s expected
    // value and how many other messages follow; a start without uuid reaches all five variants,
    // and a plain APP_STARTED keeps the saved uuid.
    void watchfaceStart_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("uuidAfter");
        QTest::addColumn<QString>("wristShake");
        QTest::addColumn<int>("stateMessages");
        const QString four = watchfaceUuidBase() + "4";
        QTest::newRow("structured start") << QByteArray("{\"uuidInUse\": \"old\"}") << appStarted(four) << four << "1" << 1;
        QTest::newRow("wrist shake off") << QByteArray("{\"wristShakeEnabledDropDown\": false}") << appStarted(four)
                                         << four << "0" << 1;
        QTest::newRow("start without uuid") << QByteArray("{\"uuidInUse\": \"old\"}") << appStarted("") << "" << "1" << 5;
        QTest::newRow("plain start keeps the uuid") << QByteArray("{\"uuidInUse\": \"old\"}") << "APP_STARTED" << "old"
                                                    << "1" << 1;
    }
    // Only this build's watchface may become the one in use: anything else
    // from a peer is ignored, whichever road it takes.
    void peerUuids_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<bool>("accepted");
        // The base plus the hex digit "b" is a valid variant of this build's face.
        const QString ours = watchfaceUuidBase() + "b";
        // The same uuid split 8-4-4-4-rest with hyphens and its tail upper-cased; every road must
        // still accept it.
        const QString hyphens = ours.left(8) + "-" + ours.mid(8, 4) + "-" + ours.mid(12, 4) + "-" + ours.mid(16, 4)
                                + "-" + ours.mid(20).toUpper();
        QTest::newRow("ours") << ours << true;
        QTest::newRow("ours with hyphens, upper case") << hyphens << true;
        // An empty uuid is accepted and means every variant, except on the JSON road, where it
        // keeps the old value.
        QTest::newRow("empty: every variant") << QString() << true;
        QTest::newRow("another base") << "fedcba9876543210fedcba987654321b" << false;
        QTest::newRow("ours and more") << ours + "0" << false;
        QTest::newRow("not hex after the base") << watchfaceUuidBase() + "x" << false;
        QTest::newRow("short") << "x" << false;
        // A 65 KB string, the "$$" separator inside the uuid and one extra trailing character must
        // all be rejected.
        QTest::newRow("65 KB") << QString(65 * 1024, 'a') << false;
        QTest::newRow("contains $$") << watchfaceUuidBase().left(29) + "$$b" << false;
    }
    void peerUuids()
    {
        QFETCH(QString, uuid);
        QFETCH(bool, accepted);
        const QString before = watchfaceUuidBase() + "0";
        // Accepted rows expect the given text to become the uuid in use; rejected rows expect
        // base+"0" to remain.
        const auto expected = [&](const QString &taken) { return accepted ? taken : before; };
        const QByteArray settings = "{\"uuidInUse\": \"" + before.toLatin1() + "\"}";

        // The bridge's watchface start, the bridge's AppMessage road, the
        // relayed JSON datagram and the companion UI's command.
        {
            Link link(settings);
            link.t.probe().onAppStarted(uuid);
            QCOMPARE(link.t.probe().uuidInUse(), expected(uuid));
        }
        {
            Link link(settings);
            link.t.probe().onAppMessageReceived(uuid, {{"5", 1}});
            QCOMPARE(link.t.probe().uuidInUse(), expected(uuid));
        }
        {
            Link link(settings);
            const QJsonObject message{{"type", "APPMESSAGE"}, {"uuid", uuid}, {"data", "[]"}};
            link.t.probe().onUdpDataReceived(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
            // The JSON road stores the uuid lower-cased without hyphens, and an empty uuid there
            // leaves the old one in place.
            QCOMPARE(link.t.probe().uuidInUse(), uuid.isEmpty() ? before : expected(uuid.toLower().remove('-')));
        }
        {
            Link link(settings);
            link.t.probe().handleInvoke("WATCHFACE_INSTALLED", uuid.toLatin1());
            QCOMPARE(link.t.probe().uuidInUse(), expected(uuid));
            // A rejected invoke must also send nothing to the watch.
            if (!accepted)
                QVERIFY(link.commands().isEmpty());
        }
    }

    // Drives one watchface start and splits what the watch received by whether an entry carries
    // key "16".
    void watchfaceStart()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, reply);
        QFETCH(QString, uuidAfter);
        QFETCH(QString, wristShake);
        QFETCH(int, stateMessages);
        Link link(settings);
        link.reply(reply);
        QTRY_COMPARE(link.t.probe().uuidInUse(), uuidAfter);
        // The QTRY above stops as soon as the uuid changes, so a fixed 500 ms wait collects the
        // messages sent after it.
        QTest::qWait(500);
        const QStringList sent = link.commands();
        QList<Entries> state;
        QList<Entries> shake;
        for (const QString &s : sent) {
            const Entries e = entriesOf(s);
            (e.contains("16") ? shake : state) << e;
        }
        QCOMPARE(shake.size(), uuidAfter.isEmpty() ? 5 : 1);
        QCOMPARE(shake.first().value("16"), Entry(wristShake, "int"));
        QCOMPARE(state.size(), stateMessages);
        QVERIFY(state.first().contains("14")); // the new face gets the subject too
        // The new uuid must also reach data/settings.json, read back here as JSON.
        const QVariantMap saved = QJsonDocument::fromJson(ScratchDir::read("data/settings.json")).object().toVariantMap();
        QCOMPARE(saved.value("uuidInUse").toString(), uuidAfter);
    }
};

QTEST_GUILESS_MAIN(TestWatchLink)
#include "tst_watchlink.moc"
