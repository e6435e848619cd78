// The companion UI changes a setting by replacing the file, and a restart
// brings the account table back, through the real binary.

#include "messagetext.h"
#include "platform/pps/ppscodec.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// Each test runs the real service binary against the session bus and gives it a fresh temporary
// folder.
class TestE2eRestart : public QObject
{
    Q_OBJECT
private slots:
    // Skips every test here when no session bus is reachable, since both the service and
    // ServiceProcess use it.
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a D-Bus session bus (scripts/test runs the tests inside one)");
    }

    void settingsReplacedByTheUiTakeEffect()
    {
        QTemporaryDir dir;
        // Bound before start so nothing is missed; it is cleared after the settle wait, so only
        // replies to the replacement count.
        UdpPeer watch(9877);
        ServiceProcess service(dir.path());
        const QString settings = dir.filePath("data/settings.json");
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"uuidInUse\": \"0123456789abcdef0123456789abcde0\"}");
        f.close();
        QVERIFY2(service.start(), service.log().constData());
        QTest::qWait(1500); // the start-up messages and the clean-up's write settle
        watch.clear();

        QFile replacement(settings + ".new");
        QVERIFY(replacement.open(QIODevice::WriteOnly));
        replacement.write("{\"uuidInUse\": \"0123456789abcdef0123456789abcde0\", \"showWeatherDropDown\": false}");
        replacement.close();
        // The new content is written to a side file and renamed over the original, so the service
        // sees the path replaced whole and never half written.
        QVERIFY(std::rename(qPrintable(settings + ".new"), qPrintable(settings)) == 0);
        QVERIFY(watch.waitFor(1, 5000));
        // The newest datagram holds the state after the change.
        const Entries state = entriesOf(QString::fromLatin1(watch.received().last()));
        QCOMPARE(state.value("0"), Entry("31", "int")); // no weather slot any more
        // SIGTERM lets the service end normally and write its files before the check below.
        QCOMPARE(service.stopWith(SIGTERM), 0);
        QFile saved(settings);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("\"showWeatherDropDown\": false")); // the UI's change survived our writes
    }

    void restartRestoresTheAccountTable()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("pps");
        // root is dir/pps, the same tree that ServiceProcess points the service at through
        // GLIMMORA_PPS_ROOT.
        QCOMPARE(runSim({"hub", "--pps-root", root, "--icon", "/m/envelope.png", "--name", "Work", "--unread", "4",
                         "--splat"}), 0);
        {
            // Scoped so the first service is gone and its bus name released before the second one
            // starts.
            ServiceProcess first(dir.path());
            QVERIFY2(first.start(), first.log().constData());
            QTest::qWait(300);
            QCOMPARE(first.stopWith(SIGTERM), 0);
        }
        // The hub object is gone; only the saved table can bring the account back.
        QFile::remove(root + "/services/pim/notifybar");
        UdpPeer ui(10770);
        ServiceProcess second(dir.path());
        QVERIFY2(second.start(), second.log().constData());
        QCOMPARE(runCtl({"START"}), 0);
        QByteArray report;
        QTRY_VERIFY([&] {
            for (const QByteArray &d : ui.received())
                if (d.startsWith("accounts$$") && d.contains("Email"))
                    report = d;
            return !report.isEmpty();
        }());
        bool ok = false;
        // mid(10) drops the 10 characters of the "accounts$$" prefix: 8 letters and 2 dollar
        // signs.
        const QVariantMap table = PpsCodec::decode(report.mid(10), &ok);
        QVERIFY(ok);
        // This is the 4 unread set by glimmora-sim before the first run.
        QCOMPARE(table.value("Email").toMap().value("unreadCount"), QVariant(4));
        QCOMPARE(second.stopWith(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eRestart)
#include "tst_e2e_restart.moc"
