// The demo's day, step by step, with the dictionaries the watch receives
// checked at each step: the real service, the simulated watch replaced by a
// peer that answers like it, the hub and the calendar written as files.

#include "httpresponder.h"
#include "messagetext.h"
#include "serviceprocess.h"
#include "service/service.h"
#include "udppeer.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Replies join fields as name::value::type, separated by "$$", so this field is appended directly
// after the event type.
const QString kConn = QStringLiteral("$$EVENT_CATEGORY::APP_CONNECTION::QString");

// Slot texts as "icon:text", slot by slot.
QStringList slotsOf(const Entries &state)
{
    // Slot s takes its icon from key 2s and its text from key 2s+1; for example, slot 1 reads keys
    // "2" and "3".
    QStringList out;
    for (int s = 0; s < 6; ++s)
        out << state.value(QString::number(2 * s)).first + ":" + state.value(QString::number(2 * s + 1)).first;
    return out;
}
} // namespace

class TestE2eDemo : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Everything the service sends to the bridge port lands here, and reply() answers from port
    // 10131.
    UdpPeer bridge{9877};
    QString uuid;

    // The state message that follows an action; the last one wins.
    Entries nextState(int atLeast = 1)
    {
        // Only APPMESSAGE datagrams with the PEBBLE header that contain key "15" count as state
        // messages. The search gives up after 8 s and returns an empty Entries, so that the
        // comparisons that follow fail instead of hanging.
        QList<Entries> states;
        QDeadlineTimer deadline(8000);
        while (!deadline.hasExpired()) {
            bridge.waitFor(1, 200);
            for (const QByteArray &b : bridge.received()) {
                const QString text = QString::fromLatin1(b);
                if (hasHeader(text, "APPMESSAGE", "PEBBLE") && entriesOf(text).contains("15"))
                    states << entriesOf(text);
            }
            if (states.size() >= atLeast) {
                // Messages sent after the first state are gathered as well, so a burst is judged
                // by its final state.
                QTest::qWait(400); // a burst leaves as one; let it settle
                for (const QByteArray &b : bridge.received(0))
                    if (hasHeader(QString::fromLatin1(b), "APPMESSAGE", "PEBBLE") && entriesOf(QString::fromLatin1(b)).contains("15"))
                        states << entriesOf(QString::fromLatin1(b));
                bridge.clear();
                return states.last();
            }
            // Clearing on every round keeps the same datagram from being counted twice.
            bridge.clear();
        }
        return Entries();
    }
    void reply(const QString &text) { bridge.send(text.toLatin1(), 10131); }
    void hub(const QStringList &args)
    {
        QCOMPARE(runSim(QStringList{"hub", "--pps-root", dir.filePath("pps")} + args), 0);
    }

private slots:
    void theDay()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a D-Bus session bus (scripts/test runs the tests inside one)");
        HttpResponder owm;
        // The fake OpenWeatherMap answer: 12.4° later shows as "12" followed by a degree sign in
        // slot 0.
        owm.reply.body = "{\"weather\":[{\"icon\":\"10d\",\"description\":\"light rain\"}],\"main\":{\"temp\":12.4}}";
        QFile settings(dir.filePath("data/settings.json"));
        QDir().mkpath(dir.filePath("data"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // Two vibrations are configured here, which is why key "12" is checked for "2" after each
        // new mail. Message 512 is on the VIP list.
        settings.write("{\"weatherServiceDropDown\": 0, \"gpsOrPlaceDropDown\": \"Place\", \"calendarMinutesToCheck\": 1440,"
                       " \"numberOfVibrationsDropDown\": 2, \"vipModeOn\": true, \"vipList\": [512]}");
        settings.close();
        hub({"--clear"});
        // Message 1 exists before start-up but is not on the VIP list.
        QCOMPARE(runSim({"message", "--pps-root", dir.filePath("pps"), "--message", "1"}), 0);
        ServiceProcess service(dir.path());
        service.setEnv("GLIMMORA_OPENWEATHERMAP_URL", owm.url());
        service.setEnv("GLIMMORA_OPENWEATHERMAP_APPID", "offline"); // without a key nothing is sent
        QVERIFY2(service.start(), service.log().constData());
        // The start-up messages are waited out and cleared so that the steps below see only their
        // own effects.
        QTest::qWait(800);
        bridge.clear();

        // Authorization, registration, the watchface start.
        QCOMPARE(runCtl({"AUTHORIZE"}), 0);
        // Authorizing is expected to send at least two datagrams, and the AUTH_SUCCESS answer at
        // least ten, before the watchface starts.
        QVERIFY(bridge.waitFor(2));
        bridge.clear();
        reply("EVENT_TYPE::AUTH_SUCCESS::QString" + kConn);
        QVERIFY(bridge.waitFor(10));
        bridge.clear();
        uuid = watchfaceUuidBase() + "0";
        // Announcing that our watchface has started makes the service send it a full state
        // message.
        reply("EVENT_TYPE::APP_STARTED::QString$$EVENT_CATEGORY::PEBBLE::QString$$uuid::" + uuid + "::QString");
        Entries state = nextState();
        QCOMPARE(state.value("uuid"), text(uuid));
        QCOMPARE(slotsOf(state).first(), QStringLiteral("0:1000"));

        hub({"--icon", "/m/envelope.png", "--name", "Work", "--unread", "1", "--splat"});
        state = nextState();
        QCOMPARE(slotsOf(state).mid(0, 2), QStringList({"0:1000", "22:1 *"}));
        QCOMPARE(state.value("12").first, QStringLiteral("2"));

        hub({"--icon", "/m/envelope.png", "--name", "Work", "--unread", "2", "--splat"});
        state = nextState();
        QCOMPARE(slotsOf(state).at(1), QStringLiteral("22:2 *"));
        QCOMPARE(state.value("12").first, QStringLiteral("2"));

        // The SMS takes slot 1 and pushes the mail into slot 2, so newer arrivals come first.
        hub({"--icon", "/s/ic_textmessage.png", "--name", "SMS", "--unread", "1", "--splat"});
        state = nextState();
        QCOMPARE(slotsOf(state).mid(1, 2), QStringList({"27:1 *", "22:2 *"}));

        hub({"--icon", "/t/ic_twitter.png", "--name", "T", "--unread", "3"});
        QCOMPARE(slotsOf(nextState()).at(1), QStringLiteral("28:3"));
        // With zero unread, the slot keeps its icon but has empty text, and key "15" becomes "2".
        hub({"--icon", "/t/ic_twitter.png", "--name", "T", "--unread", "0"});
        state = nextState();
        QCOMPARE(slotsOf(state).mid(1, 3), QStringList({"27:1 *", "22:2 *", "31:"}));
        QCOMPARE(state.value("15").first, QStringLiteral("2"));

        // The watch reports its battery; the state follows.
        reply("EVENT_TYPE::APPMESSAGE_RECEIVED::QString$$EVENT_CATEGORY::PEBBLE::QString$$uuid::" + uuid
              + "::QString$$0::76::int");
        nextState();
        QFile battery(dir.filePath("data/batterySaveFile.json"));
        QTRY_VERIFY(battery.exists());

        QCOMPARE(runCtl({"NEW_PLACE_SELECTED", "48.14,11.58"}), 0);
        QCOMPARE(slotsOf(nextState()).first(), QStringLiteral("5:12") + QString::fromLatin1("\xc2\xb0"));

        QCOMPARE(runSim({"calendar", "--dir", dir.filePath("data/calendar"), "--subject", "Team meeting", "--in", "45"}), 0);
        // Changing the look-ahead makes the service search the calendar again and pick up the
        // event written just before.
        QCOMPARE(runCtl({"CALENDAR_MINUTES_TO_CHECK_CHANGED", "1440"}), 0);
        state = nextState();
        QCOMPARE(slotsOf(state).at(1), QStringLiteral("40:1"));
        QCOMPARE(state.value("14"), text("Team meeting\n"));

        QCOMPARE(runSim({"message", "--pps-root", dir.filePath("pps"), "--message", "512"}), 0);
        state = nextState();
        QCOMPARE(slotsOf(state).at(2), QStringLiteral("41:VIP"));
        QCOMPARE(state.value("12").first, QStringLiteral("2"));

        // The watchface asks for fresh data: three state messages follow.
        UdpPeer face;
        // The watchface itself asks for data on port 10771 (key 1, value 111), and three state
        // messages must follow within 6 s.
        face.send("{\"type\":\"APPMESSAGE\",\"uuid\":\"" + uuid.toLatin1() + "\",\"data\":\"[{\\\"key\\\":1,\\\"value\\\":111}]\"}", 10771);
        int states = 0;
        QDeadlineTimer deadline(6000);
        while (states < 3 && !deadline.hasExpired()) {
            bridge.waitFor(1, 200);
            for (const QByteArray &b : bridge.received())
                states += entriesOf(QString::fromLatin1(b)).contains("15");
            bridge.clear();
        }
        QCOMPARE(states, 3);

        QCOMPARE(service.stopWith(SIGTERM), 0);
        // This log line shows that the SIGTERM shutdown saved its data before the exit checked
        // above.
        QVERIFY(service.log().contains("Headless is saving before shutting down"));
    }
};

QTEST_GUILESS_MAIN(TestE2eDemo)
#include "tst_e2e_demo.moc"
