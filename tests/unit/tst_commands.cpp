// The invocation commands and their payload conversions.

#include "messagetext.h"
#include "platform/notification.h"
#include "sources/calendar.h"
#include "sources/gps.h"
#include "sources/weather.h"
#include "calendarevents.h"
#include "testservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <limits>

namespace {
// Reads the settings the service saved in the scratch directory; a missing or unparsable file
// gives an empty map.
QVariantMap savedSettings()
{
    return QJsonDocument::fromJson(ScratchDir::read("data/settings.json")).object().toVariantMap();
}
} // namespace

// Members are built in declaration order, so the scratch directory exists before the service
// starts and outlives it.
struct Commanded
{
    ScratchDir scratch;
    TestService t;

    // Starts the service on the given settings JSON.
    explicit Commanded(const QByteArray &settings = "{}")
    {
        t.startQuiet(settings);
    }
    ServiceProbe probe() { return t.probe(); }
    // Collects what was sent to the watch within waitMs and keeps only messages that parse into
    // entries.
    QList<Entries> watchMessages(int waitMs = 100)
    {
        QList<Entries> out;
        for (const QByteArray &b : t.watch.received(waitMs))
            if (const Entries e = entriesOf(QString::fromLatin1(b)); !e.isEmpty())
                out << e; // the plain forms are left out
        return out;
    }
};

class TestCommands : public QObject
{
    Q_OBJECT
private slots:
    // Each row is stored settings and the first UI message: names after "hubAccounts$$" joined by
    // "##", with names beyond ASCII sent as UTF-8 bytes.
    void startReportsTheKnownAccounts_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("report");
        QTest::newRow("none") << QByteArray("{}") << QByteArray("hubAccounts$$");
        QTest::newRow("two") << QByteArray("{\"hubAccounts\": [\"Email\", \"Twitter\"]}")
                             << QByteArray("hubAccounts$$Email##Twitter");
        QTest::newRow("names beyond ASCII as UTF-8")
            << QByteArray("{\"hubAccounts\": [\"M\u00fcller\", \"\u0421\u0432\u044f\u0437\u044c\"]}")
            << QByteArray("hubAccounts$$M\xc3\xbcller##\xd0\xa1\xd0\xb2\xd1\x8f\xd0\xb7\xd1\x8c");
    }
    // START sends the hub accounts report first and an accounts report second, and starts the
    // delay timer.
    void startReportsTheKnownAccounts()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, report);
        Commanded c(settings);
        c.probe().handleInvoke("START");
        const QByteArrayList ui = c.t.ui.received(100);
        QCOMPARE(ui.first(), report);
        QVERIFY(ui.at(1).startsWith("accounts$$"));
        QVERIFY(c.probe().delayTimer()->isActive());
    }

    // Actions match exactly and by case: lower case, empty, unknown with a 1 MiB payload and a
    // prefixed name all send nothing to the UI and leave the timer idle. The prefixed request goes
    // through invokeMethod to carry an action that handleInvoke(string) cannot.
    void unknownAndMiscasedActionsAreIgnored()
    {
        Commanded c;
        c.probe().handleInvoke("start");
        c.probe().handleInvoke("");
        c.probe().handleInvoke("NO_SUCH_COMMAND", QByteArray(1024 * 1024, '\xff'));
        InvokeRequest foreign;
        foreign.setAction("org.example.START");
        QMetaObject::invokeMethod(c.t.service.get(), "handleInvoke", Q_ARG(InvokeRequest, foreign));
        QVERIFY(c.t.ui.received(100).isEmpty());
        QVERIFY(!c.probe().delayTimer()->isActive());
    }

    // Only the exact bytes "true" read as true; capitals, "1", padding, a trailing NUL and an
    // empty payload all read as false.
    void flagPayloads_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("flag");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("capitals") << QByteArray("TRUE") << false;
        QTest::newRow("one") << QByteArray("1") << false;
        QTest::newRow("padded") << QByteArray(" true") << false;
        QTest::newRow("with zero") << QByteArray("true\0", 5) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    // The flag is first set to the opposite, so the comparison proves the command changed it.
    // Wrist shake goes to the watch as one message with key "16" as int 1 or 0.
    void flagPayloads()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, flag);
        Commanded c("{\"uuidInUse\": \"u\"}");
        c.probe().weather()->setShowWeather(!flag);
        c.probe().handleInvoke("SHOW_WEATHER", payload);
        QCOMPARE(c.probe().weather()->showWeather(), flag);
        c.probe().handleInvoke("WRIST_SHAKE_ENABLED", payload);
        const QList<Entries> sent = c.watchMessages();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("16"), Entry(flag ? "1" : "0", "int"));
    }

    // Payloads read as numbers truncated toward zero, "1e20" clamps to the int maximum, and text,
    // NaN and empty give 0.
    void numberPayloads_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("number");
        QTest::newRow("whole") << QByteArray("2") << 2;
        QTest::newRow("truncated") << QByteArray("2.9") << 2;
        QTest::newRow("negative truncated") << QByteArray("-2.9") << -2;
        QTest::newRow("minus zero") << QByteArray("-0") << 0;
        QTest::newRow("exponent") << QByteArray("1e9") << 1000000000;
        QTest::newRow("too large") << QByteArray("1e20") << std::numeric_limits<int>::max();
        QTest::newRow("not a number") << QByteArray("abc") << 0;
        QTest::newRow("nan") << QByteArray("nan") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    // Both commands parse the payload the same way.
    void numberPayloads()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, number);
        Commanded c;
        c.probe().handleInvoke("WEATHER_SERVICE_CHANGED", payload);
        QCOMPARE(c.probe().weather()->weatherService(), number);
        c.probe().handleInvoke("CALENDAR_MINUTES_TO_CHECK_CHANGED", payload);
        QCOMPARE(c.probe().calendar()->minutesToCheck(), number);
    }

    // The payload ends at the NUL; in this case the stored place keeps the first and third comma
    // fields.
    void textPayloads()
    {
        Commanded c;
        c.probe().handleInvoke("NEW_PLACE_SELECTED", QByteArray("M\xfcnchen,48.1,11.6\0tail", 23));
        QCOMPARE(c.probe().gps()->placeSelected(), QString::fromLatin1("M\xfcnchen,11.6"));
        // A place is at most 256 bytes, cut where a character ends.
        c.probe().handleInvoke("NEW_PLACE_SELECTED", QByteArray(1024 * 1024, 'x'));
        QCOMPARE(c.probe().gps()->placeSelected().size(), 2 * 256 + 1);
        // 255 bytes plus the two-byte ü would split the ü at byte 256, so the cut falls after 255
        // bytes and the size is 2 * 255 + 1.
        c.probe().handleInvoke("NEW_PLACE_SELECTED", QByteArray(255, 'x') + "\xc3\xbc");
        QCOMPARE(c.probe().gps()->placeSelected().size(), 2 * 255 + 1);
    }

    // Registering and deregistering send structured messages with EVENT_TYPE and uuid but leave
    // uuidInUse as it was.
    void uuidCommands()
    {
        Commanded c("{\"uuidInUse\": \"old\"}");
        c.probe().handleInvoke("REGISTERUUID", "u-1");
        c.probe().handleInvoke("DEREGISTERUUID", "u-2");
        QList<Entries> sent = c.watchMessages();
        QCOMPARE(sent.size(), 2); // the plain registration is no structured text
        QCOMPARE(sent.at(0).value("EVENT_TYPE"), text("APP_REGISTER_UUID"));
        QCOMPARE(sent.at(0).value("uuid"), text("u-1"));
        QCOMPARE(sent.at(1).value("EVENT_TYPE"), text("APP_DEREGISTER_UUID"));
        QCOMPARE(sent.at(1).value("uuid"), text("u-2"));
        QCOMPARE(c.probe().uuidInUse(), QStringLiteral("old"));
        c.t.watch.clear();

        // An installed watchface clears uuidInUse and saves it empty; after the 450 ms wait a
        // register message and five state messages follow.
        c.probe().handleInvoke("WATCHFACE_INSTALLED", "");
        QCOMPARE(c.probe().uuidInUse(), QString());
        QCOMPARE(savedSettings().value("uuidInUse"), QVariant(QString()));
        QTest::qWait(450);
        sent = c.watchMessages();
        QCOMPARE(sent.first().value("EVENT_TYPE"), text("APP_REGISTER_UUID"));
        QCOMPARE(sent.size(), 1 + 5); // and the state message to every variant
    }

    // A stored value is removed, every copy of it, and an absent one added. Payloads that are not
    // whole numbers toggle 0: "abc" adds it, and "2.9" removes the stored 0. Values beyond 32 bits
    // stay as qlonglong.
    void vipListToggles_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QList<QByteArray>>("payloads");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("add") << QByteArray("[5]") << QList<QByteArray>{"512"} << QVariantList{5, 512};
        QTest::newRow("twice leaves it as it was") << QByteArray("[5]") << QList<QByteArray>{"512", "512"}
                                                   << QVariantList{5};
        QTest::newRow("remove every copy") << QByteArray("[512, 5, 512]") << QList<QByteArray>{"512"} << QVariantList{5};
        QTest::newRow("no number toggles 0") << QByteArray("[]") << QList<QByteArray>{"abc"} << QVariantList{0};
        QTest::newRow("no integer toggles 0") << QByteArray("[0]") << QList<QByteArray>{"2.9"} << QVariantList{};
        QTest::newRow("beyond 32 bits") << QByteArray("[]") << QList<QByteArray>{"8589934592"}
                                        << QVariantList{qlonglong(8589934592)};
    }
    void vipListToggles()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QList<QByteArray>, payloads);
        QFETCH(QVariantList, expected);
        Commanded c("{\"vipList\": " + stored + "}");
        for (const QByteArray &p : payloads)
            c.probe().handleInvoke("ADD_OR_REMOVE_VIP", p);
        QCOMPARE(savedSettings().value("vipList").toList(), expected);
    }

    // Switching on twice, waiting until the searches are idle, then applying three events gives
    // two accounts reports.
    void calendarSwitch()
    {
        Commanded c;
        ServiceProbe p = c.probe();
        c.probe().handleInvoke("SHOW_CALENDAR_CHANGED", "true");
        c.probe().handleInvoke("SHOW_CALENDAR_CHANGED", "true");
        QTRY_VERIFY(p.calendar()->isSearchIdle()); // the searches it started have answered
        c.t.ui.clear();
        p.calendar()->applyEvents(calendarEvents(3, QString()));
        int reports = 0;
        for (const QByteArray &d : c.t.ui.received(100))
            reports += d.startsWith("accounts$$");
        // One from the count change, one from the subject change.
        QCOMPARE(reports, 2);
        // The timer is stopped and the watch log cleared, so only the switch-off messages are
        // counted.
        p.delayTimer()->stop();
        c.t.watch.clear();

        c.probe().handleInvoke("SHOW_CALENDAR_CHANGED", "false");
        const QList<Entries> sent = c.watchMessages();
        // Switching off sends five messages, each with key "12" as int 0 and four entries.
        QCOMPARE(sent.size(), 5);
        for (const Entries &e : sent) {
            QCOMPARE(e.value("12"), Entry("0", "int"));
            QCOMPARE(e.size(), 4);
        }
        c.t.ui.clear();
        // With the calendar off, only the subject change of four events reports.
        p.calendar()->applyEvents(calendarEvents(4, QString()));
        int after = 0;
        for (const QByteArray &d : c.t.ui.received(100))
            after += d.startsWith("accounts$$");
        QCOMPARE(after, 1); // only the subject change now
    }

    // With no history file, SEND_BATTERY_INFO shows nothing. With one, a notification's title
    // takes the first entry's percent.
    void batteryHistoryNotice()
    {
        Commanded c;
        const int before = c.t.service->findChildren<Notification *>().size();
        c.probe().handleInvoke("SEND_BATTERY_INFO");
        QCOMPARE(c.t.service->findChildren<Notification *>().size(), before);
        ScratchDir::write("data/batterySaveFile.json",
                          "[{\"percent\": 79, \"time\": \"2026-03-07T21:05:01+00:00\"}, {\"percent\": 80}]");
        c.probe().handleInvoke("SEND_BATTERY_INFO");
        const QList<Notification *> shown = c.t.service->findChildren<Notification *>();
        QCOMPARE(shown.size(), before + 1);
        QCOMPARE(shown.last()->title(), QStringLiteral("Pebble: 79%"));
        // Each body line is "percent% -- " plus the local time; the second entry has no time, so
        // its line ends after "-- ".
        const QString expectedFirst =
            "79% -- " + QDateTime::fromString("2026-03-07T21:05:01+00:00", Qt::ISODate).toLocalTime().toString("MM/dd  hh:mm:ss AP");
        QCOMPARE(shown.last()->body(), expectedFirst + "\n80% -- ");
    }
};

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
