// The hub road through the real binaries: glimmora-sim publishes, the
// service reports to the UI port and saves the table when stopped.

#include "platform/pps/ppscodec.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class TestE2eHub : public QObject
{
    Q_OBJECT
private slots:
    // A hub update travels end to end here. The simulator first creates an empty object, then the
    // service starts and a second simulator run publishes one e-mail account with three unread
    // items. The UI port must see the announcement followed by an accounts report, and stopping
    // the service must leave the same record in the save file.
    void simulatedHubUpdateReachesUiAndSaveFile()
    {
        QTemporaryDir dir;
        UdpPeer ui(10770);
        ServiceProcess service(dir.path());
        const QString root = dir.filePath("pps");
        QByteArray output;
        // The object exists before the service starts, as on the phone.
        QCOMPARE(runSim({"hub", "--pps-root", root, "--clear"}, &output), 0);
        QVERIFY2(service.start(), service.log().constData());
        QVERIFY(!service.log().contains("Could not connect to NOTIFYBAR"));
        // Datagrams sent while the service was starting are dropped here, so only datagrams caused
        // by the simulator's update are searched below.
        ui.clear();

        QCOMPARE(runSim({"hub", "--pps-root", root, "--icon", "/apps/mail/envelope.png", "--name", "Work",
                         "--unread", "3", "--splat"}, &output), 0);
        QByteArrayList got;
        // QTRY_VERIFY retries the whole expression, taking a fresh list each time. It passes only
        // once the announcement has arrived and at least one more datagram follows it, so the next
        // step's at() stays inside the list.
        QTRY_VERIFY((got = ui.received()).contains("newHubAccount$$Email")
                    && got.indexOf("newHubAccount$$Email") + 1 < got.size());
        // The report follows the announcement.
        const QByteArray report = got.at(got.indexOf("newHubAccount$$Email") + 1);
        QVERIFY(report.startsWith("accounts$$"));
        bool ok = false;
        // mid(10) drops the ten characters of "accounts$$" (eight letters and two dollar signs),
        // leaving the encoded table for PpsCodec::decode.
        const QVariantMap table = PpsCodec::decode(report.mid(10), &ok);
        QVERIFY(ok);
        QCOMPARE(table.value("Email").toMap().value("unreadCount"), QVariant(3));

        // The save file is read only after the service has exited with status 0, so it holds what
        // the service wrote when it was stopped.
        QCOMPARE(service.stopWith(SIGTERM), 0);
        QFile saved(dir.filePath("data/accountsSaveFile.json"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QVariantMap record = QJsonDocument::fromJson(saved.readAll()).object().value("Email").toObject().toVariantMap();
        QCOMPARE(record.value("accountName").toString(), QStringLiteral("Work"));
        QCOMPARE(record.value("unreadCount").toInt(), 3);
        QCOMPARE(record.value("splat").toBool(), true);
        // After the splat, lastSplatCount matches the unread count of 3 given to the simulator.
        QCOMPARE(record.value("lastSplatCount").toInt(), 3);
    }

    // A hub that starts after the service is still read: its object is
    // opened when it appears, folders and all.
    void missingObjectIsReportedOnceAndOpenedWhenItAppears()
    {
        QTemporaryDir dir;
        UdpPeer ui(10770);
        ServiceProcess service(dir.path());
        const QString root = dir.filePath("pps");
        // The service now starts with no PPS folder at all, so the notification bar object is
        // missing.
        QVERIFY(QDir(root).removeRecursively());
        QVERIFY2(service.start(), service.log().constData());
        // Exactly one log line with errno 2 proves the missing object is reported once and not on
        // every retry.
        QCOMPARE(service.log().count("Could not connect to NOTIFYBAR PPS object: 2 \"No such file or directory\""), 1);

        ui.clear();
        QCOMPARE(runSim({"hub", "--pps-root", root, "--icon", "/apps/mail/envelope.png", "--name", "Work",
                         "--unread", "2", "--splat"}), 0);
        QTRY_VERIFY(ui.received().contains("newHubAccount$$Email"));
        QVERIFY(service.waitForLog("Hub accounts: the notification bar's PPS object appeared"));
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }

    void simRejectsBadArguments()
    {
        QByteArray output;
        // Exit status 2 marks a usage error. "x" is no number, and the message has to name the bad
        // --unread option.
        QCOMPARE(runSim({"hub", "--pps-root", "/tmp", "--unread", "x", "--name", "A"}, &output), 2);
        QVERIFY(output.contains("--unread"));
        QCOMPARE(runSim({"nonsense"}, &output), 2);
    }
};

QTEST_GUILESS_MAIN(TestE2eHub)
#include "tst_e2e_hub.moc"
