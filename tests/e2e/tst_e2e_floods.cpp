// Floods and faults against the real binary: it stays up, answers
// afterwards, keeps its files whole and its memory bounded.

#include "messagetext.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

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

bool answersStart(UdpPeer &ui)
{
    ui.clear();
    if (runCtl({"START"}) != 0)
        return false;
    return ui.waitFor(1, 5000) && ui.received().first().startsWith("hubAccounts$$");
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
        for (int i = 1; i <= 10000; ++i) {
            QFile f(object + ".new");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("@notifybar\ndat:json:[{\"accountName\":\"Work\",\"icon\":\"/m/envelope.png\",\"unreadCount\":"
                    + QByteArray::number(i) + ",\"splat\":true}]\n");
            f.close();
            QVERIFY(std::rename(qPrintable(object + ".new"), qPrintable(object)) == 0);
        }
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

    void killedDuringWritesLeavesWholeFiles()
    {
        QTemporaryDir dir;
        for (int round = 0; round < 5; ++round) {
            ServiceProcess service(dir.path());
                QVERIFY2(service.start(), service.log().constData());
            // Each toggle rewrites the settings; each battery report the history.
            UdpPeer face;
            for (int i = 0; i < 200; ++i) {
                face.send("{\"type\":\"APPMESSAGE\",\"uuid\":\"\",\"data\":\"[{\\\"key\\\":0,\\\"value\\\":"
                              + QByteArray::number(i % 100) + "}]\"}",
                          10771);
                if (i % 20 == 0)
                    runCtl({"ADD_OR_REMOVE_VIP", QByteArray::number(i)});
            }
            QTest::qWait(QRandomGenerator::global()->bounded(50));
            QCOMPARE(service.stopWith(SIGKILL), -1);
            for (const char *name : {"data/settings.json", "data/batterySaveFile.json"}) {
                QFile f(dir.filePath(name));
                if (!f.exists())
                    continue;
                QVERIFY(f.open(QIODevice::ReadOnly));
                QJsonParseError error;
                QJsonDocument::fromJson(f.readAll(), &error);
                QVERIFY2(error.error == QJsonParseError::NoError, name);
            }
        }
        QVERIFY(QDir(dir.filePath("data")).entryList({"*.damaged-*"}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestE2eFloods)
#include "tst_e2e_floods.moc"
