// A hub update becomes a state message on the bridge's command port, with
// the vibration decided by the settings.

#include "e2esteps.h"
#include "messagetext.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QTemporaryDir>
#include <QTest>

class TestE2eAlert : public QObject
{
    Q_OBJECT
private slots:
    void newMailVibratesOnce()
    {
        QTemporaryDir dir;
        // This peer on port 9877 plays the bridge's command port and collects every datagram the
        // service sends there.
        UdpPeer watch(9877);
        ServiceProcess service(dir.path());
        const QString root = dir.filePath("pps");
        QFile settings(dir.filePath("data/settings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // Our watchface UUID is in use, three vibrations are configured, and weather is off so
        // that no weather message adds to the count.
        settings.write("{\"uuidInUse\": \"0123456789abcdef0123456789abcde0\", \"numberOfVibrationsDropDown\": 3,"
                       " \"showWeatherDropDown\": false}");
        settings.close();
        // Clearing the hub first means the service starts from an empty hub.
        QCOMPARE(runSim({"hub", "--pps-root", root, "--clear"}), 0);
        QVERIFY2(service.start(), service.log().constData());
        // The start-up messages are waited out and then cleared, so that only messages caused by
        // the mail update are counted below.
        QTest::qWait(700); // the start-up messages leave
        watch.clear();

        const QStringList mail{"hub", "--pps-root", root, "--icon", "/apps/mail/envelope.png", "--name", "Work",
                               "--unread", "3", "--splat"};
        QCOMPARE(runSim(mail), 0);
        QVERIFY(watch.waitFor(1));
        // The extra wait lets any second message arrive, so the size check proves the update gave
        // exactly one.
        QTest::qWait(500);
        QList<Entries> sent = stateMessages(watch);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("0"), Entry("22", "int"));
        QCOMPARE(sent.first().value("1"), text("3 *"));
        // The first appearance of the mail carries the configured 3 in key "12".
        QCOMPARE(sent.first().value("12"), Entry("3", "int"));
        QCOMPARE(sent.first().value("15"), Entry("1", "int"));
        watch.clear();

        // The same update again leaves the text unchanged, but key "12" must now be 0: the
        // vibration happens only once.
        QCOMPARE(runSim(mail), 0);
        QVERIFY(watch.waitFor(1));
        sent = stateMessages(watch);
        QCOMPARE(sent.first().value("1"), text("3 *"));
        QCOMPARE(sent.first().value("12"), Entry("0", "int"));
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eAlert)
#include "tst_e2e_alert.moc"
