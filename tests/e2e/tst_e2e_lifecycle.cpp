// The real binary: start-up, commands over the session bus, the UI link,
// and saving on every kind of stop.

#include "httpresponder.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A missing or unparsable file yields an empty map, because the open result is not checked. A
// comparison against it then fails instead of aborting.
QVariantMap jsonFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object().toVariantMap();
}

// A failing QVERIFY returns only from this helper, not from the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One saved e-mail record. The stop-signal test expects this table to be written back with the
// same content.
const QByteArray kTable = "{\"Email\": {\"accountName\": \"Work\", \"icon\": \"/a/envelope.png\", "
                          "\"splat\": true, \"unreadCount\": 3, \"vibrate\": false, \"lastSplatCount\": 3}}";
} // namespace

class TestE2eLifecycle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a D-Bus session bus (scripts/test runs the tests inside one)");
    }

    // Each row runs the stop test once, with the named signal.
    void stopSignalSavesTheData_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void stopSignalSavesTheData()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir dir;
        ServiceProcess service(dir.path());
        writeFile(dir.filePath("data/accountsSaveFile.json"), kTable);
        writeFile(dir.filePath("data/settings.json"), "{\"hubAccounts\": [\"Email\"], \"uuidInUse\": \"u1\"}");
        // Taken one second early, so a stop time stored without milliseconds still counts as not
        // earlier than the start.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QVERIFY2(service.start(), service.log().constData());
        QCOMPARE(service.stopWith(signalNumber), 0);
        QVERIFY(service.log().contains("Headless is saving before shutting down"));
        // The files are compared as parsed maps, so formatting and key order do not matter.
        QCOMPARE(jsonFile(dir.filePath("data/accountsSaveFile.json")),
                 QJsonDocument::fromJson(kTable).object().toVariantMap());
        const QVariantMap settings = jsonFile(dir.filePath("data/settings.json"));
        QVERIFY(settings.value("lastTimeHeadlessStopped").toDateTime() >= before);
        // The keys that were already there must survive the save that adds
        // lastTimeHeadlessStopped.
        QCOMPARE(settings.value("hubAccounts").toStringList(), QStringList{"Email"});
        QCOMPARE(settings.value("uuidInUse").toString(), QStringLiteral("u1"));
    }

    void ctlCommandsReachTheService()
    {
        QTemporaryDir dir;
        UdpPeer ui(10770);
        ServiceProcess service(dir.path());
        writeFile(dir.filePath("data/settings.json"), "{\"hubAccounts\": [\"Email\", \"Twitter\"]}");
        QVERIFY2(service.start(), service.log().constData());
        // Commands are sent only once this log line shows the service is ready.
        QVERIFY(service.waitForLog("Service::clean()"));

        QByteArray output;
        QCOMPARE(runCtl({"START"}, &output), 0);
        QVERIFY(ui.waitFor(1));
        // The two configured hub accounts reach the UI joined by "##".
        QVERIFY(ui.received().contains("hubAccounts$$Email##Twitter"));

        // Unknown and empty actions (from another client than glimmora-ctl,
        // which refuses them) are ignored, and the service stays up.
        for (const QString &action : {QStringLiteral("com.Quorvex.GlimmoraService.NO_SUCH_COMMAND"),
                                      QStringLiteral("com.Quorvex.GlimmoraService."), QString()}) {
            // A raw call on the session bus, without glimmora-ctl. Each action must get a normal
            // reply, not an error message.
            QDBusMessage call = QDBusMessage::createMethodCall("com.Quorvex.GlimmoraService", "/",
                                                               "com.Quorvex.GlimmoraService", "Invoke");
            call << action << QByteArray("x");
            QCOMPARE(QDBusConnection::sessionBus().call(call).type(), QDBusMessage::ReplyMessage);
        }
        QVERIFY(service.isRunning());

        QCOMPARE(runCtl({"SHUTDOWN"}), 0);
        // A SHUTDOWN over the bus counts as a stop too: exit status 0, and the stop time lands in
        // the settings file.
        QCOMPARE(service.waitForExit(), 0);
        QVERIFY(jsonFile(dir.filePath("data/settings.json")).contains("lastTimeHeadlessStopped"));
    }

    void ctlWithoutServiceFails()
    {
        QByteArray output;
        // The exit codes split the failures: 1 when the service is not reachable, 2 for a call
        // without arguments that prints the usage.
        QCOMPARE(runCtl({"START"}, &output), 1);
        QVERIFY2(output.contains("not reachable"), output.constData());
        QCOMPARE(runCtl({}, &output), 2);
        QVERIFY(output.contains("usage"));
    }

    void ctlRefusesWhatTheServiceCannotTake()
    {
        QTemporaryDir dir;
        QByteArray output;
        QCOMPARE(runCtl({"STRAT"}, &output), 2);
        QVERIFY(output.contains("unknown command \"STRAT\""));
        QVERIFY(output.contains("CALENDAR_MINUTES_TO_CHECK_CHANGED NUMBER")); // the list
        // Command names are matched case for case, so lower-case "start" is a usage error.
        QCOMPARE(runCtl({"start"}), 2);
        QCOMPARE(runCtl({"WEATHER_SERVICE_CHANGED", "abc"}, &output), 2);
        QVERIFY(output.contains("takes a number"));
        QCOMPARE(runCtl({"set", "noSuchKey", "1", "--dir", dir.path()}, &output), 2);
        QVERIFY(output.contains("unknown setting"));
        QCOMPARE(runCtl({"set", "showWeatherDropDown", "yes", "--dir", dir.path()}, &output), 2);
        // Every refused set exits before writing, so no settings file has been created.
        QVERIFY(!QFile::exists(dir.filePath("data/settings.json")));
        // A file that holds no settings is never replaced.
        QDir(dir.path()).mkpath("data");
        writeFile(dir.filePath("data/settings.json"), "[1, 2");
        // The file cannot be parsed, so set fails with 1 and leaves its bytes unchanged.
        QCOMPARE(runCtl({"set", "showWeatherDropDown", "true", "--dir", dir.path()}), 1);
        QFile kept(dir.filePath("data/settings.json"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("[1, 2"));
    }

    // Without the companion UI: glimmora-ctl set chooses the place and the
    // provider, and the running service fetches that weather.
    void ctlSetIsFollowedByTheService()
    {
        QTemporaryDir dir;
        HttpResponder openMeteo;
        // The service's Open-Meteo requests go to this local responder, which answers with this
        // fixed body, through GLIMMORA_OPENMETEO_URL.
        openMeteo.reply.body = R"({"current":{"temperature_2m":9,"weather_code":3,"is_day":1}})";
        ServiceProcess service(dir.path());
        service.setEnv("GLIMMORA_OPENMETEO_URL", openMeteo.url());
        writeFile(dir.filePath("data/settings.json"), "{\"gpsOrPlaceDropDown\": \"Place\"}");
        QVERIFY2(service.start(), service.log().constData());

        QCOMPARE(runCtl({"set", "placeSelected", "48.1,11.6", "--dir", dir.path()}), 0);
        QCOMPARE(runCtl({"set", "weatherServiceDropDown", "4", "--dir", dir.path()}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!openMeteo.targets.isEmpty(), 10000);
        // The request writes the chosen place with four decimals: "48.1,11.6" becomes
        // latitude=48.1000 and longitude=11.6000.
        QVERIFY2(openMeteo.targets.first().contains("latitude=48.1000&longitude=11.6000"),
                 qPrintable(openMeteo.targets.first()));
        const QVariantMap settings = jsonFile(dir.filePath("data/settings.json"));
        QCOMPARE(settings.value("weatherServiceDropDown").toInt(), 4);
        QCOMPARE(settings.value("placeSelected").toString(), QStringLiteral("48.1,11.6"));
        // The key written before start-up is kept beside the two that were set.
        QCOMPARE(settings.value("gpsOrPlaceDropDown").toString(), QStringLiteral("Place"));

        // Nothing listens on the bridge's port: both sides say so.
        QByteArray output;
        // glimmora-ctl still exits with 0 here. Only its output reports that the watch is
        // unreachable.
        QCOMPARE(runCtl({"AUTHORIZE"}, &output), 0);
        QVERIFY2(output.contains("nothing listens on 127.0.0.1:9877"), output.constData());
        QVERIFY(service.waitForLog("AUTHORIZE - the watch cannot be reached: nothing listens on 127.0.0.1:9877"));
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }

    void takenBusNameLeavesTheServiceRunning()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The test process takes the bus name first, so the service finds it taken, and releases
        // it at the end.
        QVERIFY(bus.registerService("com.Quorvex.GlimmoraService"));
        QTemporaryDir dir;
        ServiceProcess service(dir.path());
        QVERIFY2(service.start(), service.log().constData());
        QVERIFY(service.log().contains("is taken by another process"));
        QVERIFY(service.isRunning());
        QCOMPARE(service.stopWith(SIGTERM), 0);
        bus.unregisterService("com.Quorvex.GlimmoraService");
    }

    // Someone else on a listening port would get the bridge's or the UI's
    // datagrams: the service refuses to start instead of running deaf.
    void takenPortEndsTheStartUp_data()
    {
        QTest::addColumn<quint16>("port");
        QTest::newRow("the UI's port") << quint16(10771);
        QTest::newRow("the bridge's reply port") << quint16(10131);
    }
    void takenPortEndsTheStartUp()
    {
        QFETCH(quint16, port);
        UdpPeer squatter(port);
        // Confirms the squatter really holds the port it asked for before the service tries to
        // bind it.
        QCOMPARE(squatter.port(), port);
        QTemporaryDir dir;
        ServiceProcess service(dir.path());
        QVERIFY(service.launch());
        QCOMPARE(service.waitForExit(), 1);
        // The same message names both ports, whichever of the two rows is taken.
        QVERIFY2(service.log().contains("Cannot listen on 127.0.0.1 UDP ports 10771 and 10131"),
                 service.log().constData());
    }

    void uiDatagramsOfAnyShapeAreSurvived()
    {
        QTemporaryDir dir;
        ServiceProcess service(dir.path());
        QVERIFY2(service.start(), service.log().constData());
        UdpPeer peer;
        // An empty datagram, raw binary bytes, 65507 bytes (the largest UDP payload over IPv4:
        // 65535 minus 20 bytes of IP header and 8 of UDP header), and an APPMESSAGE whose data is
        // not a string.
        peer.send(QByteArray(), 10771);
        peer.send(QByteArray("\x00\x01\xff garbage", 11), 10771);
        peer.send(QByteArray(65507, '{'), 10771);
        peer.send("{\"type\": \"APPMESSAGE\", \"data\": 5}", 10771);
        // The last datagram's log line shows that all four were read before the test checks that
        // the service still runs.
        QVERIFY(service.waitForLog("APPMESSAGE"));
        QVERIFY(service.isRunning());
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eLifecycle)
#include "tst_e2e_lifecycle.moc"
