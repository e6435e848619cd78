// A chosen place with a locally served weather provider puts the weather
// into slot 0 of the state message.

#include "httpresponder.h"
#include "messagetext.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QTest>

class TestE2eWeather : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a D-Bus session bus (scripts/test runs the tests inside one)");
    }

    void newPlaceShowsItsWeather()
    {
        QTemporaryDir dir;
        HttpResponder owm;
        owm.reply.body = "{\"weather\":[{\"icon\":\"10d\",\"description\":\"light rain\"}],\"main\":{\"temp\":12.5}}";
        UdpPeer watch(9877);
        ServiceProcess service(dir.path());
        service.setEnv("GLIMMORA_OPENWEATHERMAP_URL", owm.url());
        service.setEnv("GLIMMORA_OPENWEATHERMAP_APPID", "secret-app-id");
        QFile settings(dir.filePath("data/settings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("{\"uuidInUse\": \"0123456789abcdef0123456789abcde0\", \"weatherServiceDropDown\": 0,"
                       " \"gpsOrPlaceDropDown\": \"Place\"}");
        settings.close();
        QVERIFY2(service.start(), service.log().constData());
        QTest::qWait(500);
        watch.clear();

        QCOMPARE(runCtl({"NEW_PLACE_SELECTED", "48.1,11.6"}), 0);
        QTRY_COMPARE(owm.targets.size(), 1);
        QCOMPARE(owm.targets.first(), QStringLiteral("/data/2.5/weather?lat=48.1&lon=11.6&units=metric&APPID=secret-app-id"));
        QVERIFY(watch.waitFor(1));
        QTest::qWait(100);
        const Entries state = entriesOf(QString::fromLatin1(watch.received().last()));
        QCOMPARE(state.value("0"), Entry("5", "int"));
        QCOMPARE(state.value("1"), text(QString::fromLatin1("13\xc2\xb0")));
        QCOMPARE(service.stopWith(SIGTERM), 0);
        QVERIFY(!service.log().contains("secret-app-id")); // keys stay out of the log
    }
};

QTEST_GUILESS_MAIN(TestE2eWeather)
#include "tst_e2e_weather.moc"
