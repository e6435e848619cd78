// Floods against the real binary: it stays up, answers afterwards, follows
// the last input and keeps its memory bounded.

#include "e2esteps.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {
// Resident memory of a process in KiB, from /proc.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}
} // namespace

class TestE2eFloods : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a D-Bus session bus (scripts/test runs the tests inside one)");
    }

    void datagramBursts()
    {
        QTemporaryDir dir;
        UdpPeer ui(10770);
        ServiceProcess service(dir.path());
        QVERIFY2(service.start(), service.log().constData());
        QVERIFY(answersStart(ui));
        const qint64 before = residentKiB(service.pid());

        UdpPeer sender;
        const QByteArray json = "{\"type\":\"APPMESSAGE\",\"uuid\":\"u\",\"data\":\"[{\\\"key\\\":2,\\\"value\\\":1}]\"}";
        const QByteArray bridge = "EVENT_TYPE::APP_CLOSED::QString$$EVENT_CATEGORY::PEBBLE::QString$$uuid::u::QString";
        for (int i = 0; i < 100000; ++i) {
            sender.send(json, 10771);
            sender.send(bridge, 10131);
        }
        QTest::qWait(500);
        QVERIFY(service.isRunning());
        QVERIFY(answersStart(ui));
        const qint64 after = residentKiB(service.pid());
        // The sanitizer build is large to begin with; what matters is growth.
        QVERIFY2(after - before < 64 * 1024, qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(before).arg(after)));
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }

    void notifybarRewrittenTenThousandTimes()
    {
        QTemporaryDir dir;
        UdpPeer ui(10770);
        const QString object = dir.filePath("pps/services/pim/notifybar");
        QCOMPARE(runSim({"hub", "--pps-root", dir.filePath("pps"), "--clear"}), 0);
        ServiceProcess service(dir.path());
        QVERIFY2(service.start(), service.log().constData());
        for (int i = 1; i <= 10000; ++i)
            replaceFile(object, "@notifybar\ndat:json:[{\"accountName\":\"Work\",\"icon\":\"/m/envelope.png\",\"unreadCount\":"
                                    + QByteArray::number(i) + ",\"splat\":true}]\n");
        QVERIFY(service.isRunning());
        // The last update wins once the service has caught up.
        QTRY_VERIFY_WITH_TIMEOUT(answersStart(ui) && [&] {
            for (const QByteArray &d : ui.received(300))
                if (d.startsWith("accounts$$") && d.contains("\"unreadCount\":10000"))
                    return true;
            return false;
        }(), 20000);
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }

    void settingsReplacedAThousandTimesInASecond()
    {
        QTemporaryDir dir;
        UdpPeer ui(10770);
        ServiceProcess service(dir.path());
        QVERIFY2(service.start(), service.log().constData());
        const QString settings = dir.filePath("data/settings.json");
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= 1000; ++i) {
            replaceFile(settings, "{\"marker\": " + QByteArray::number(i) + ", \"vipModeOn\": "
                                      + (i % 2 ? "true" : "false") + "}");
            while (clock.elapsed() < i) // one a millisecond
                QThread::usleep(100);
        }
        QVERIFY(service.isRunning());
        // The commands wait behind the thousand changes the service still has
        // to read (seconds in the sanitizer build).
        QVERIFY(answersStart(ui, 30000));
        // The service's next write builds on the UI's last file.
        QCOMPARE(runCtl({"ADD_OR_REMOVE_VIP", "77"}), 0);
        QTRY_VERIFY(readFile(settings).contains("77"));
        const QVariantMap saved = QJsonDocument::fromJson(readFile(settings)).object().toVariantMap();
        QCOMPARE(saved.value("marker").toInt(), 1000);
        QCOMPARE(saved.value("vipModeOn").toBool(), false);
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }

};

QTEST_GUILESS_MAIN(TestE2eFloods)
#include "tst_e2e_floods.moc"
