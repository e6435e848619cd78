// A chosen place with a locally served weather provider puts the weather
// into slot 0 of the state message.

#include "httpresponder.h"
#include "messagetext.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QTest>

// Each test serves the weather provider from a local HttpResponder, whose URL reaches the service
// through the environment.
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
        // Answers every request with this body: an icon, a description and a temperature of 12.5.
        HttpResponder owm;
        owm.reply.body = "{\"weather\":[{\"icon\":\"10d\",\"description\":\"light rain\"}],\"main\":{\"temp\":12.5}}";
        UdpPeer watch(9877);
        ServiceProcess service(dir.path());
        // Set before start(), because launch() hands the environment to the process only then.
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

        // The command carries the coordinates as one comma-separated argument.
        QCOMPARE(runCtl({"NEW_PLACE_SELECTED", "48.1,11.6"}), 0);
        QTRY_COMPARE(owm.targets.size(), 1);
        // The coordinates come back split into lat and lon, with metric units and the app id as
        // query parameters.
        QCOMPARE(owm.targets.first(), QStringLiteral("/data/2.5/weather?lat=48.1&lon=11.6&units=metric&APPID=secret-app-id"));
        QVERIFY(watch.waitFor(1));
        // A short pause lets any later state message land before the last one is read.
        QTest::qWait(100);
        const Entries state = entriesOf(QString::fromLatin1(watch.received().last()));
        QCOMPARE(state.value("0"), Entry("5", "int"));
        // The 12.5 from the reply is shown rounded to 13.
        QCOMPARE(state.value("1"), text(QString::fromLatin1("13\xc2\xb0")));
        QCOMPARE(service.stopWith(SIGTERM), 0);
        QVERIFY(!service.log().contains("secret-app-id")); // keys stay out of the log
    }

    // A coordinate pair is used as it is, while a place name needs one geocoding search first.
    void openMeteoByCommand_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("searches");
        QTest::newRow("a position") << "48.14,11.58" << 0;
        QTest::newRow("a place name") << "Munich, Germany" << 1;
    }
    void openMeteoByCommand()
    {
        QFETCH(QString, place);
        QFETCH(int, searches);
        QTemporaryDir dir;
        // Provider 0 is selected at start and answers 500, so any weather shown must come from the
        // later switch.
        HttpResponder owm; // the provider before the command; it fails
        owm.reply.status = 500;
        HttpResponder forecast;
        forecast.reply.body = R"({"latitude":48.14,"longitude":11.58,"current":{"time":"2026-12-15T12:00","interval":900,)"
                              R"("temperature_2m":12.5,"weather_code":61,"is_day":1}})";
        HttpResponder geocoding;
        geocoding.reply.body = R"({"results":[{"id":2867714,"name":"Munich","latitude":48.13743,"longitude":11.57549,)"
                               R"("country_code":"DE","country":"Germany","admin1":"Bavaria"}]})";
        UdpPeer watch(9877);
        ServiceProcess service(dir.path());
        service.setEnv("GLIMMORA_OPENWEATHERMAP_URL", owm.url());
        service.setEnv("GLIMMORA_OPENMETEO_URL", forecast.url());
        service.setEnv("GLIMMORA_OPENMETEO_GEOCODING_URL", geocoding.url());
        QFile settings(dir.filePath("data/settings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("{\"uuidInUse\": \"0123456789abcdef0123456789abcde0\", \"weatherServiceDropDown\": 0,"
                       " \"gpsOrPlaceDropDown\": \"Place\", \"placeSelected\": \"" + place.toUtf8() + "\"}");
        settings.close();
        QVERIFY2(service.start(), service.log().constData());
        QTest::qWait(500);
        watch.clear();

        // Switching to provider 4 makes the service fetch the forecast once for placeSelected.
        QCOMPARE(runCtl({"WEATHER_SERVICE_CHANGED", "4"}), 0);
        QTRY_COMPARE(forecast.targets.size(), 1);
        // Compared once the forecast request has arrived: 0 searches for a position row, 1 for a
        // name.
        QCOMPARE(geocoding.targets.size(), searches);
        QTRY_VERIFY(!watch.received().isEmpty());
        QTest::qWait(400);
        const Entries state = entriesOf(QString::fromLatin1(watch.received().last()));
        // These are the same slot values as in the other provider's test, reached from a different
        // reply format.
        QCOMPARE(state.value("0"), Entry("5", "int")); // rain
        QCOMPARE(state.value("1"), text(QString::fromLatin1("13\xc2\xb0")));
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eWeather)
#include "tst_e2e_weather.moc"
