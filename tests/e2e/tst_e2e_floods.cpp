// Floods and faults against the real binary: it stays up, answers
// afterwards, keeps its files whole and its memory bounded.

#include "messagetext.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/mount.h>
#include <unistd.h>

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

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces a file by rename, the way the companion UI saves.
void replaceFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path + ".new");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QVERIFY(std::rename(qPrintable(path + ".new"), qPrintable(path)) == 0);
}

// A small file system mounted for the life of the object (needs root).
struct SmallDisk
{
    explicit SmallDisk(const QString &path) : path(path)
    {
        QDir().mkpath(path);
        mounted = ::mount("tmpfs", qPrintable(path), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(qPrintable(path), MNT_DETACH);
    }
    // Writes a filler file until the disk refuses more.
    void fill()
    {
        QFile filler(QDir(path).filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    void release() { QFile::remove(QDir(path).filePath(QStringLiteral("filler"))); }

    QString path;
    bool mounted = false;
};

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
        QVERIFY(answersStart(ui));
        // The service's next write builds on the UI's last file.
        QCOMPARE(runCtl({"ADD_OR_REMOVE_VIP", "77"}), 0);
        QTRY_VERIFY(readFile(settings).contains("77"));
        const QVariantMap saved = QJsonDocument::fromJson(readFile(settings)).object().toVariantMap();
        QCOMPARE(saved.value("marker").toInt(), 1000);
        QCOMPARE(saved.value("vipModeOn").toBool(), false);
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }

    void fullDataDiskKeepsOldFiles()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        QTemporaryDir dir;
        SmallDisk disk(dir.filePath("data"));
        if (!disk.mounted)
            QSKIP("cannot mount a tmpfs here");
        const QByteArray settings = "{\"uuidInUse\": \"0123456789abcdef0123456789abcde0\", \"vipList\": [5]}";
        const QByteArray accounts = "{\"Email\": {\"accountName\": \"Work\", \"icon\": \"/m/envelope.png\","
                                    " \"unreadCount\": 4, \"splat\": false, \"vibrate\": false,"
                                    " \"lastSplatCount\": 4}}";
        const QByteArray battery = "[{\"percent\": 80, \"time\": \"2026-12-15T08:00:00+01:00\"}]";
        replaceFile(dir.filePath("data/settings.json"), settings);
        replaceFile(dir.filePath("data/accountsSaveFile.json"), accounts);
        replaceFile(dir.filePath("data/batterySaveFile.json"), battery);
        disk.fill();

        UdpPeer ui(10770);
        UdpPeer face;
        {
            ServiceProcess service(dir.path());
            QVERIFY2(service.start(), service.log().constData());
            face.send("{\"type\":\"APPMESSAGE\",\"uuid\":\"\",\"data\":\"[{\\\"key\\\":0,\\\"value\\\":55}]\"}",
                      10771);
            QCOMPARE(runCtl({"ADD_OR_REMOVE_VIP", "9"}), 0);
            QVERIFY(answersStart(ui));
            QCOMPARE(service.stopWith(SIGTERM), 0);
            const QByteArray log = service.log();
            QVERIFY2(log.contains("Could not write") && log.contains("the previous file is left as it was"),
                     log.constData());
        }
        QCOMPARE(readFile(dir.filePath("data/settings.json")), settings);
        QCOMPARE(readFile(dir.filePath("data/accountsSaveFile.json")), accounts);
        QCOMPARE(readFile(dir.filePath("data/batterySaveFile.json")), battery);

        // With room again, the next report is stored on top of the old history.
        disk.release();
        ServiceProcess service(dir.path());
        QVERIFY2(service.start(), service.log().constData());
        face.send("{\"type\":\"APPMESSAGE\",\"uuid\":\"\",\"data\":\"[{\\\"key\\\":0,\\\"value\\\":55}]\"}", 10771);
        QTRY_VERIFY(readFile(dir.filePath("data/batterySaveFile.json")).contains("55"));
        QVERIFY(readFile(dir.filePath("data/batterySaveFile.json")).contains("80"));
        QCOMPARE(service.stopWith(SIGTERM), 0);
        QVERIFY(readFile(dir.filePath("data/accountsSaveFile.json")).contains("Work"));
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
