// Calendar events and a VIP message reach the watch through the real
// binaries.

#include "messagetext.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QTest>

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
        QFile settings(dir.filePath("data/settings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("{\"uuidInUse\": \"0123456789abcdef0123456789abcde0\", \"showWeatherDropDown\": false,"
                       " \"vipModeOn\": true, \"vipList\": [512], \"calendarMinutesToCheck\": 1440}");
        settings.close();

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
};

QTEST_GUILESS_MAIN(TestE2eCalendarVip)
#include "tst_e2e_calendar_vip.moc"
