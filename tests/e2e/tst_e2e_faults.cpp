// Faults against the real binary: killed in the middle of writes, a full
// data disk. Its files stay whole and nothing stored is lost.

#include "e2esteps.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

namespace {
// A small file system mounted for the life of the object (needs root).
struct SmallDisk
{
    // Creates the folder, then mounts a 64 KiB tmpfs over it. `mounted` is true only when mount()
    // returned 0, and both the destructor and the test check it before relying on the small disk.
    explicit SmallDisk(const QString &path) : path(path)
    {
        QDir().mkpath(path);
        mounted = ::mount("tmpfs", qPrintable(path), "tmpfs", 0, "size=64k") == 0;
    }
    // MNT_DETACH unmounts lazily, so the unmount goes through even while a file on the tmpfs is
    // still open.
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
        // Flushing after each 4096-byte block makes the out-of-space error show up inside the
        // loop. The loop ends at the first short write or failed flush, and the filler stays in
        // place so every later write by the service fails.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // Removing the filler frees the tmpfs again, so the next service can write.
    void release() { QFile::remove(QDir(path).filePath(QStringLiteral("filler"))); }

    QString path;
    bool mounted = false;
};

} // namespace

class TestE2eFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a D-Bus session bus (scripts/test runs the tests inside one)");
    }

    void fullDataDiskKeepsOldFiles()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        QTemporaryDir dir;
        SmallDisk disk(dir.filePath("data"));
        if (!disk.mounted)
            QSKIP("cannot mount a tmpfs here");
        // The three files are written before fill(), while the disk still has room. Their exact
        // bytes are compared after the failed run.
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
            // A report with key 0 and value 55 goes to the service's port 10771. The second run
            // later finds "55" in the battery history, so this report makes the service try to
            // write that file.
            face.send("{\"type\":\"APPMESSAGE\",\"uuid\":\"\",\"data\":\"[{\\\"key\\\":0,\\\"value\\\":55}]\"}",
                      10771);
            // Toggling VIP 9 asks the service to rewrite the settings, which the full disk
            // refuses.
            QCOMPARE(runCtl({"ADD_OR_REMOVE_VIP", "9"}), 0);
            QVERIFY(answersStart(ui));
            QCOMPARE(service.stopWith(SIGTERM), 0);
            const QByteArray log = service.log();
            QVERIFY2(log.contains("Could not write") && log.contains("the previous file is left as it was"),
                     log.constData());
        }
        // Byte-exact comparisons show that a refused write left each file untouched.
        QCOMPARE(readFile(dir.filePath("data/settings.json")), settings);
        QCOMPARE(readFile(dir.filePath("data/accountsSaveFile.json")), accounts);
        QCOMPARE(readFile(dir.filePath("data/batterySaveFile.json")), battery);

        // With room again, the next report is stored on top of the old history.
        disk.release();
        ServiceProcess service(dir.path());
        QVERIFY2(service.start(), service.log().constData());
        face.send("{\"type\":\"APPMESSAGE\",\"uuid\":\"\",\"data\":\"[{\\\"key\\\":0,\\\"value\\\":55}]\"}", 10771);
        // QTRY_VERIFY polls until the new report reaches the file; the old entry of 80 must still
        // be beside it.
        QTRY_VERIFY(readFile(dir.filePath("data/batterySaveFile.json")).contains("55"));
        QVERIFY(readFile(dir.filePath("data/batterySaveFile.json")).contains("80"));
        QCOMPARE(service.stopWith(SIGTERM), 0);
        QVERIFY(readFile(dir.filePath("data/accountsSaveFile.json")).contains("Work"));
    }

    void killedDuringWritesLeavesWholeFiles()
    {
        QTemporaryDir dir;
        // All five rounds share one folder, so each round starts from whatever files the previous
        // kill left behind.
        for (int round = 0; round < 5; ++round) {
            ServiceProcess service(dir.path());
            QVERIFY2(service.start(), service.log().constData());
            // Each toggle rewrites the settings; each battery report the history.
            UdpPeer face;
            // 200 reports with values 0 to 99, plus a VIP toggle at i = 0, 50, 100 and 150, keep
            // both files being rewritten.
            for (int i = 0; i < 200; ++i) {
                face.send("{\"type\":\"APPMESSAGE\",\"uuid\":\"\",\"data\":\"[{\\\"key\\\":0,\\\"value\\\":"
                              + QByteArray::number(i % 100) + "}]\"}",
                          10771);
                if (i % 50 == 0)
                    runCtl({"ADD_OR_REMOVE_VIP", QByteArray::number(i)});
            }
            // A random wait of 0 to 49 ms makes the kill land at a different point in the writes
            // each round.
            QTest::qWait(QRandomGenerator::global()->bounded(50));
            QCOMPARE(service.stopWith(SIGKILL), -1);
            for (const char *name : {"data/settings.json", "data/batterySaveFile.json"}) {
                QFile f(dir.filePath(name));
                // A file may not exist yet if the kill came before its first write.
                if (!f.exists())
                    continue;
                QVERIFY(f.open(QIODevice::ReadOnly));
                QJsonParseError error;
                QJsonDocument::fromJson(f.readAll(), &error);
                QVERIFY2(error.error == QJsonParseError::NoError, name);
            }
        }
        // After every round, no file matching "*.damaged-*" may appear in the data folder.
        QVERIFY(QDir(dir.filePath("data")).entryList({"*.damaged-*"}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestE2eFaults)
#include "tst_e2e_faults.moc"
