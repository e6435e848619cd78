// Calendar events and a VIP message reach the watch through the real
// binaries.

#include "e2esteps.h"
#include "messagetext.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QTest>

// Our watchface in use, no weather, and the given settings.
static void writeSettings(const QTemporaryDir &dir, const QByteArray &more)
{
    QFile settings(dir.filePath("data/settings.json"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("{\"uuidInUse\": \"0123456789abcdef0123456789abcde0\", \"showWeatherDropDown\": false, " + more + "}");
}

class TestE2eCalendarVip : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a D-Bus session bus (scripts/test runs the tests inside one)");
    }

    void calendarAndVipSlots()
    {
        QTemporaryDir dir;
        const QString calendar = dir.filePath("data/calendar");
        QCOMPARE(runSim({"calendar", "--dir", calendar, "--subject", "Dentist", "--in", "30"}), 0);
        QCOMPARE(runSim({"calendar", "--dir", calendar, "--subject", "Team meeting", "--in", "90"}), 0);
        QCOMPARE(runSim({"message", "--pps-root", dir.filePath("pps"), "--account", "13", "--message", "1"}), 0);
        writeSettings(dir, "\"vipModeOn\": true, \"vipList\": [512], \"calendarMinutesToCheck\": 1440");

        UdpPeer watch(9877);
        ServiceProcess service(dir.path());
        QVERIFY2(service.start(), service.log().constData());
        // The calendar is searched on a thread of its own: the first state
        // message may come before its answer.
        Entries state;
        QDeadlineTimer deadline(10000);
        while (state.value("0") != Entry("40", "int") && !deadline.hasExpired()) {
            watch.waitFor(1, 200);
            for (const QByteArray &bytes : watch.received())
                if (entriesOf(QString::fromLatin1(bytes)).value("0") == Entry("40", "int"))
                    state = entriesOf(QString::fromLatin1(bytes));
        }
        QCOMPARE(state.value("0"), Entry("40", "int"));
        QCOMPARE(state.value("1"), text("2"));
        QCOMPARE(state.value("14"), text("Dentist\nTeam meeting\n"));
        QTest::qWait(1200); // the start-up's settings write settles
        watch.clear();

        QCOMPARE(runSim({"message", "--pps-root", dir.filePath("pps"), "--account", "13", "--message", "512"}), 0);
        QVERIFY(watch.waitFor(1));
        state = entriesOf(QString::fromLatin1(watch.received().last()));
        QCOMPARE(state.value("2"), Entry("41", "int"));
        QCOMPARE(state.value("3"), text("VIP"));
        QCOMPARE(state.value("12"), Entry("1", "int")); // the VIP slot appearing vibrates
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }

    void answersWhileHostileFilesAreRead()
    {
        // Beside a real event: a file nested 260,000 levels deep, a rule
        // libical would look for inside one call for seconds, a line of
        // 8 MB, and 20,000 events in as many unknown zones, which keep the
        // search thread busy for seconds under the sanitizers.
        QTemporaryDir dir;
        const QString calendar = dir.filePath("data/calendar");
        QCOMPARE(runSim({"calendar", "--dir", calendar, "--subject", "Dentist", "--in", "30"}), 0);
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(calendar + '/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
        const QByteArray tail = "END:VCALENDAR\r\n";
        write("deep.ics", head + "BEGIN:VEVENT\r\nUID:deep\r\nDTSTART:20300101T100000Z\r\n" + QByteArray("BEGIN:X\r\n").repeated(260000)
                              + QByteArray("END:X\r\n").repeated(260000) + "END:VEVENT\r\n" + tail);
        write("rule.ics", head + "BEGIN:VEVENT\r\nUID:rule\r\nDTSTART:20000101T100000Z\r\nRRULE:FREQ=HOURLY;BYYEARDAY=-1;BYMONTH=12\r\n"
                              "SUMMARY:" + QByteArray(8 << 20, 'x') + "\r\nEND:VEVENT\r\n" + tail);
        QByteArray zones = head;
        for (int i = 0; i < 20000; ++i)
            zones += "BEGIN:VEVENT\r\nUID:z" + QByteArray::number(i) + "\r\nDTSTART;TZID=Nowhere/" + QByteArray::number(i)
                     + ":20000101T100000\r\nEND:VEVENT\r\n";
        write("zones.ics", zones + tail);
        writeSettings(dir, "\"calendarMinutesToCheck\": 1440");

        UdpPeer ui(10770);
        UdpPeer watch(9877);
        ServiceProcess service(dir.path());
        QVERIFY2(service.start(), service.log().constData());
        // The UI is answered while the search thread works (within
        // glimmora-ctl's own 5 s; the figures are in BENCHMARKS.md) ...
        QVERIFY(answersStart(ui));
        // ... and the real event arrives in the end.
        QDeadlineTimer deadline(120000);
        bool dentist = false;
        while (!dentist && !deadline.hasExpired()) {
            watch.waitFor(1, 200);
            for (const Entries &state : stateMessages(watch))
                dentist = dentist || state.value("14") == text("Dentist\n");
        }
        QVERIFY2(dentist, service.log().right(4000).constData());
        // The log may still be on its way through the pipe.
        QVERIFY(service.waitForLog("deep.ics: components nested deeper than 64 levels", 5000));
        QVERIFY(service.waitForLog("rule.ics: skipping a recurrence rule that can never recur", 5000));
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eCalendarVip)
#include "tst_e2e_calendar_vip.moc"
