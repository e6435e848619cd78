// The whole road with the real binaries: the UI authorizes, the simulated
// bridge and watch answer, a hub update shows on the watch, the UI shuts
// the service down.

#include "serviceprocess.h"
#include "service/service.h"
#include "udppeer.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Drives the service, glimmora-ctl and two glimmora-sim roles as separate processes sharing one
// scratch folder.
class TestE2eWatchLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a D-Bus session bus (scripts/test runs the tests inside one)");
    }

    void authorizeStartUpdateShutdown()
    {
        QTemporaryDir dir;
        UdpPeer ui(10770);
        const QString root = dir.filePath("pps");
        // Empties the hub in the pps tree so no earlier account shows on the watch.
        QCOMPARE(runSim({"hub", "--pps-root", root, "--clear"}), 0);
        const QString started = watchfaceUuidBase() + "B";

        QProcess watch;
        watch.setProcessChannelMode(QProcess::MergedChannels);
        watch.start(GLIMMORA_SIM_BINARY, {"watch", "--start-uuid", started, "--battery", "64", "--seconds", "60"});
        QVERIFY(watch.waitForStarted());
        QByteArray watchLog;
        // Polls the merged output every 50 ms for up to 15 s; the log only grows, so matches seen
        // earlier count toward count.
        const auto waitForWatch = [&](const QByteArray &text, int count = 1) {
            QDeadlineTimer deadline(15000);
            while (watchLog.count(text) < count && !deadline.hasExpired()) {
                watch.waitForReadyRead(50);
                watchLog += watch.readAll();
            }
            return watchLog.count(text) >= count;
        };

        ServiceProcess service(dir.path());
        QVERIFY2(service.start(), service.log().constData());
        // start() already saw initialization finish; this also waits for the clean-up, then drops
        // whatever the UI port got so far.
        QVERIFY(service.waitForLog("Service::clean()"));
        ui.clear();

        QCOMPARE(runCtl({"AUTHORIZE"}), 0);
        QVERIFY2(waitForWatch("-> APP_STARTED"), watchLog.constData());
        // The counts are exact, so an extra or missing registration line fails the test.
        QCOMPARE(watchLog.count("<- APP_CONNECTION APP_REGISTER_UUID"), 5);
        QCOMPARE(watchLog.count("<- plain APP_REGISTER_UUID"), 5);
        QTRY_VERIFY(ui.received().contains("toast$$Connected to Talk2Watch"));
        // The toast must arrive exactly once.
        QCOMPARE(ui.received().count("toast$$Connected to Talk2Watch"), 1);
        // The started face gets its state, addressed to it alone.
        QVERIFY2(waitForWatch("   B ["), watchLog.constData());

        QCOMPARE(runSim({"hub", "--pps-root", root, "--icon", "/m/envelope.png", "--name", "Work", "--unread", "2",
                         "--splat"}), 0);
        QVERIFY2(waitForWatch("[22 Email \"2 *\"]"), watchLog.constData());
        // The whole line is compared, so the other slots and the vibrate value are checked too.
        QVERIFY(watchLog.contains("[22 Email \"2 *\"] [ - ] [ - ] [ - ] [ - ]  vibrate 1"));

        // The service must exit with 0 after SHUTDOWN; waitForExit also waits for its bus name to
        // go.
        QCOMPARE(runCtl({"SHUTDOWN"}), 0);
        QCOMPARE(service.waitForExit(), 0);
        // The watch role was given 60 seconds, so it is killed rather than awaited.
        watch.kill();
        watch.waitForFinished();

        QFile settings(dir.filePath("data/settings.json"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(settings.readAll()).object();
        // The face that the watch reported as started is the one saved.
        QCOMPARE(saved.value("uuidInUse").toString(), started);
        QVERIFY(saved.contains("lastTimeHeadlessStopped"));
        QFile accounts(dir.filePath("data/accountsSaveFile.json"));
        QVERIFY(accounts.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(accounts.readAll()).object().value("Email").toObject().value("unreadCount").toInt(), 2);
        QFile battery(dir.filePath("data/batterySaveFile.json"));
        QVERIFY(battery.open(QIODevice::ReadOnly));
        // 64 is the level the watch role was started with.
        QVERIFY(battery.readAll().contains("\"percent\": 64"));
    }
};

QTEST_GUILESS_MAIN(TestE2eWatchLink)
#include "tst_e2e_watchlink.moc"
