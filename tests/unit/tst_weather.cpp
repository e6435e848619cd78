// Weather requests and replies against local servers, one per provider on
// its own loopback address, as the provider is told by the reply's host.

#include "httpresponder.h"
#include "scratchdir.h"
#include "sources/weather.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {
const QString kStatementStart = QStringLiteral(
    "select * from weather.forecast where woeid in (select woeid from geo.placefinder where text=\"");
}

struct Providers
{
    HttpResponder owm{"127.0.0.1"};
    HttpResponder yahoo{"127.0.0.2"};
    HttpResponder darkSky{"127.0.0.3"};
    HttpResponder openMeteo{"127.0.0.4"};
    HttpResponder geocoding{"127.0.0.4"}; // same host, another port

    Config config() const
    {
        Config c;
        c.openWeatherMapUrl = owm.url();
        c.yahooUrl = yahoo.url();
        c.darkSkyUrl = darkSky.url();
        c.openMeteoUrl = openMeteo.url();
        c.openMeteoGeocodingUrl = geocoding.url();
        c.openWeatherMapAppId = "owmkey";
        c.darkSkyKeyA = "keyA";
        c.darkSkyKeyB = "keyB";
        return c;
    }
    int requests() const
    {
        return owm.targets.size() + yahoo.targets.size() + darkSky.targets.size() + openMeteo.targets.size()
               + geocoding.targets.size();
    }
};

// A weather component with a position and no request sent yet.
struct Fixture
{
    ScratchDir scratch;
    Providers servers;
    std::unique_ptr<Weather> weather;

    explicit Fixture(const QString &position = "48.1,11.6", const QByteArray &installId = "abc")
    {
        ScratchDir::write("data/installId", installId);
        weather = std::make_unique<Weather>(nullptr, servers.config());
        weather->setShowWeather(false);
        weather->onGpsReady(position);
    }
    // Sends one request to the provider and waits until it is handled.
    void fetch(int provider, const QByteArray &body, int status = 200)
    {
        HttpResponder &server = provider == Weather::OpenWeatherMap ? servers.owm
                                : provider == Weather::Yahoo        ? servers.yahoo
                                : provider == Weather::OpenMeteo    ? servers.openMeteo
                                                                    : servers.darkSky;
        server.reply.body = body;
        server.reply.status = status;
        QSignalSpy finished(weather.get(), &Weather::degreeChanged);
        const int before = server.targets.size();
        weather->getWeather(provider);
        QTRY_COMPARE(server.targets.size(), before + 1);
        QTest::qWait(100);
    }
};

class TestWeather : public QObject
{
    Q_OBJECT
private slots:
    void requestAddresses_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QByteArray>("installId");
        QTest::addColumn<QString>("target"); // empty: nothing reaches any server
        QTest::newRow("owm") << 0 << "48.1,11.6" << QByteArray("abc")
                             << "/data/2.5/weather?lat=48.1&lon=11.6&units=metric&APPID=owmkey";
        QTest::newRow("owm, three parts") << 0 << "48.1,11.6,5" << QByteArray("abc") << "";
        QTest::newRow("owm, hostile part") << 0 << "48&x=1,11#6" << QByteArray("abc")
                                           << "/data/2.5/weather?lat=48%26x%3D1&lon=11%236&units=metric&APPID=owmkey";
        QTest::newRow("dark sky, key A") << 2 << "48.1,11.6" << QByteArray("abc-def")
                                         << "/forecast/keyA/48.1,11.6?units=si&exclude=daily,minutely,hourly,alerts,flags";
        QTest::newRow("dark sky, key B") << 2 << "48.1,11.6" << QByteArray("ab1")
                                         << "/forecast/keyB/48.1,11.6?units=si&exclude=daily,minutely,hourly,alerts,flags";
        QTest::newRow("unknown provider") << 7 << "48.1,11.6" << QByteArray("abc") << "";
    }
    void requestAddresses()
    {
        QFETCH(int, provider);
        QFETCH(QString, position);
        QFETCH(QByteArray, installId);
        QFETCH(QString, target);
        Fixture f(position, installId);
        f.weather->getWeather(provider);
        QTest::qWait(200);
        if (target.isEmpty()) {
            QCOMPARE(f.servers.requests(), 0);
            QCOMPARE(f.weather->degree(), 1000);
            return;
        }
        QCOMPARE(f.servers.requests(), 1);
        const QStringList all = f.servers.owm.targets + f.servers.darkSky.targets;
        QCOMPARE(all.first(), target);
    }

    void yahooStatementQuotesThePlace_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("literal");
        QTest::newRow("position") << "48.1,11.6" << "48.1,11.6";
        QTest::newRow("quote and backslash") << "a\"b\\c" << "a\\\"b\\\\c";
        QTest::newRow("statement breaker") << "x\") or 1=1 --" << "x\\\") or 1=1 --";
        QTest::newRow("url specials") << "A&B#C?D=E%F+G" << "A&B#C?D=E%F+G";
        QTest::newRow("line feed and letters") << QString::fromUtf8("M\xc3\xbcnchen\n\xd0\x9c\xd0\xbe") << QString::fromUtf8("M\xc3\xbcnchen\n\xd0\x9c\xd0\xbe");
    }
    void yahooStatementQuotesThePlace()
    {
        QFETCH(QString, place);
        QFETCH(QString, literal);
        Fixture f(place);
        f.weather->getWeather(Weather::Yahoo);
        QTRY_COMPARE(f.servers.yahoo.targets.size(), 1);
        const QUrl sent("http://x" + f.servers.yahoo.targets.first());
        QCOMPARE(sent.path(), QStringLiteral("/v1/public/yql"));
        const QUrlQuery query(sent);
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItems().at(1), qMakePair(QStringLiteral("format"), QStringLiteral("json")));
        QCOMPARE(query.queryItemValue("q", QUrl::FullyDecoded), kStatementStart + literal + "\" and gflags=\"R\")");
    }

    void rateLimit()
    {
        Fixture f;
        QDateTime clock = QDateTime::currentDateTime();
        f.weather->now = [&clock] { return clock; };
        f.fetch(Weather::OpenWeatherMap, "{\"weather\":[{\"icon\":\"01d\",\"description\":\"clear\"}],\"main\":{\"temp\":3}}");
        QCOMPARE(f.servers.owm.targets.size(), 1);
        clock = clock.addSecs(30);
        f.weather->getWeather(Weather::OpenWeatherMap);
        QTest::qWait(150);
        QCOMPARE(f.servers.owm.targets.size(), 1);
        clock = clock.addSecs(30);
        f.weather->getWeather(Weather::OpenWeatherMap);
        QTRY_COMPARE(f.servers.owm.targets.size(), 2);
        QTest::qWait(100);
        f.weather->forceRefresh(); // empties the memory, but weather is hidden
        f.weather->getWeather(Weather::OpenWeatherMap);
        QTRY_COMPARE(f.servers.owm.targets.size(), 3);
    }

    void replies_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("degree");
        QTest::addColumn<QString>("summary");
        const QString updating = "Updating Weather";
        const auto yahoo = [](const char *temp) {
            return QByteArray("{\"query\":{\"results\":{\"channel\":{\"item\":{\"condition\":{\"code\":\"26\",\"temp\":") + temp
                   + "}}}}}}";
        };
        QTest::newRow("yahoo 50 F") << 1 << yahoo("\"50\"") << "26" << 10 << updating;
        QTest::newRow("yahoo 33 F") << 1 << yahoo("33") << "26" << 1 << updating;
        QTest::newRow("yahoo 32 F") << 1 << yahoo("32") << "26" << 0 << updating;
        QTest::newRow("dark sky") << 2 << QByteArray("{\"currently\":{\"icon\":\"rain\",\"summary\":\"Light Rain\",\"temperature\":21.5}}")
                                  << "rain" << 22 << "Light Rain";
        QTest::newRow("dark sky -0.5") << 2 << QByteArray("{\"currently\":{\"icon\":\"fog\",\"summary\":\"Fog\",\"temperature\":-0.5}}")
                                       << "fog" << 0 << "Fog";
        QTest::newRow("owm, two entries") << 0 << QByteArray("{\"weather\":[{\"icon\":\"10n\",\"description\":\"rain\"},{\"icon\":\"01d\",\"description\":\"x\"}],\"main\":{\"temp\":-1.6}}")
                                          << "10n" << -2 << "rain";
        QTest::newRow("owm, empty list") << 0 << QByteArray("{\"weather\":[],\"main\":{\"temp\":20}}") << "" << 1000 << updating;
        QTest::newRow("missing temperature") << 2 << QByteArray("{\"currently\":{\"icon\":\"rain\",\"temperature\":\"warm\"}}")
                                             << "" << 1000 << updating;
        QTest::newRow("missing everything") << 0 << QByteArray("{\"weather\":[{}]}") << "" << 1000 << updating;
        QTest::newRow("wrong types") << 2 << QByteArray("{\"currently\":[1,2]}") << "" << 1000 << updating;
        QTest::newRow("not JSON") << 2 << QByteArray("<html>oops</html>") << "" << 1000 << updating;
        QTest::newRow("JSON array") << 0 << QByteArray("[1,2,3]") << "" << 1000 << updating;
        // Open-Meteo's forecast with current conditions, as the API documents it.
        const auto openMeteo = [](const char *current) {
            return QByteArray(R"({"latitude":48.14,"longitude":11.58,"generationtime_ms":0.03,"utc_offset_seconds":0,)"
                              R"("timezone":"GMT","timezone_abbreviation":"GMT","elevation":524.0,)"
                              R"("current_units":{"time":"iso8601","interval":"seconds","temperature_2m":"°C","weather_code":"wmo code","is_day":""},)")
                   + current + "}";
        };
        QTest::newRow("open-meteo rain by day") << 4 << openMeteo(R"("current":{"time":"2026-12-15T12:00","interval":900,"temperature_2m":12.5,"weather_code":61,"is_day":1})")
                                                << "wmo:61:d" << 13 << updating;
        QTest::newRow("open-meteo clear night") << 4 << openMeteo(R"("current":{"time":"2026-12-15T23:00","interval":900,"temperature_2m":-3.5,"weather_code":0,"is_day":0})")
                                                << "wmo:0:n" << -3 << updating;
        QTest::newRow("open-meteo without current") << 4 << openMeteo(R"("hourly":{})") << "" << 1000 << updating;
        QTest::newRow("open-meteo code no whole number") << 4 << openMeteo(R"("current":{"temperature_2m":1,"weather_code":6.5,"is_day":1})")
                                                         << "" << 1000 << updating;
        // A Dark Sky-compatible service of today (Pirate Weather's shape:
        // more fields, and icon names Dark Sky did not have).
        QTest::newRow("dark sky-compatible") << 2 << QByteArray(R"({"latitude":48.14,"longitude":11.58,"timezone":"Europe/Berlin","offset":1.0,"elevation":520,)"
                                                                R"("currently":{"time":1765800000,"summary":"Drizzle","icon":"rain","nearestStormDistance":0,)"
                                                                R"("precipIntensity":0.3,"precipProbability":0.8,"precipType":"rain","temperature":6.4,)"
                                                                R"("apparentTemperature":4.1,"dewPoint":5.2,"humidity":0.92,"pressure":1012.3,"windSpeed":3.1,)"
                                                                R"("cloudCover":0.95,"uvIndex":0,"visibility":9.2,"ozone":301.4},)"
                                                                R"("flags":{"sources":["ETOPO1","gfs","gefs","hrrr"],"sourceTimes":{},"units":"si","version":"V2.5"}})")
                                             << "rain" << 6 << "Drizzle";
        QTest::newRow("dark sky-compatible, new icon name") << 2 << QByteArray(R"({"currently":{"icon":"mixed","summary":"Mixed","temperature":0.4}})")
                                                            << "mixed" << 0 << "Mixed";
    }
    void replies()
    {
        QFETCH(int, provider);
        QFETCH(QByteArray, body);
        QFETCH(QString, icon);
        QFETCH(int, degree);
        QFETCH(QString, summary);
        Fixture f;
        QStringList order;
        connect(f.weather.get(), &Weather::iconChanged, this, [&order] { order << "icon"; });
        connect(f.weather.get(), &Weather::degreeChanged, this, [&order] { order << "degree"; });
        f.fetch(provider, body);
        QCOMPARE(f.weather->icon(), icon);
        QCOMPARE(f.weather->degree(), degree);
        QCOMPARE(f.weather->summary(), summary);
        if (degree != 1000)
            QCOMPARE(order, QStringList({"icon", "degree"}));
        else
            QVERIFY(order.isEmpty());
    }

    void failedRepliesChangeNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<qint64>("repeat");
        QTest::addColumn<QByteArray>("extraHeaders");
        QTest::newRow("HTTP 500") << 500 << false << qint64(1) << QByteArray();
        QTest::newRow("never answers") << 200 << true << qint64(1) << QByteArray();
        QTest::newRow("50 MiB body") << 200 << false << qint64(50 * 1024) << QByteArray();
        QTest::newRow("redirect elsewhere") << 302 << false << qint64(1) << QByteArray("Location: http://127.0.0.9:1/x\r\n");
    }
    void failedRepliesChangeNothing()
    {
        QFETCH(int, status);
        QFETCH(bool, silent);
        QFETCH(qint64, repeat);
        QFETCH(QByteArray, extraHeaders);
        Fixture f;
        f.weather->transferTimeoutMs = 500;
        HttpResponder &server = f.servers.darkSky;
        server.reply.status = status;
        server.reply.silent = silent;
        server.reply.bodyRepeat = repeat;
        server.reply.extraHeaders = extraHeaders;
        server.reply.body = QByteArray("{\"currently\":{\"icon\":\"rain\",\"temperature\":5}}").leftJustified(1024, ' ');
        f.weather->swipeLeft(); // "Updating Weather", 1000, request
        f.weather->setWeatherService(Weather::DarkSky);
        QTRY_VERIFY(!server.targets.isEmpty());
        QTest::qWait(1500);
        QCOMPARE(f.weather->summary(), QStringLiteral("Updating Weather"));
        QCOMPARE(f.weather->degree(), 1000);
        QVERIFY(f.weather->lastReply().isEmpty());
    }

    void replyIsReadByTheProviderThatAnswered()
    {
        Fixture f;
        f.servers.darkSky.reply.body = "{\"currently\":{\"icon\":\"rain\",\"summary\":\"Rain\",\"temperature\":7}}";
        f.servers.owm.reply.status = 500;
        f.weather->getWeather(Weather::DarkSky);
        f.weather->setWeatherService(Weather::OpenWeatherMap);
        QTRY_COMPARE(f.weather->icon(), QStringLiteral("rain"));
        QCOMPARE(f.weather->degree(), 7);
        QCOMPARE(f.weather->weatherService(), int(Weather::OpenWeatherMap));
    }

    void unavailable()
    {
        Fixture f;
        f.fetch(Weather::DarkSky, "{\"currently\":{\"icon\":\"rain\",\"summary\":\"Rain\",\"temperature\":7}}");
        f.weather->setWeatherAlert(true);
        QSignalSpy alert(f.weather.get(), &Weather::weatherAlertChanged);
        f.weather->setNewWeatherValues(Weather::UnknownService);
        QCOMPARE(f.weather->icon(), QString());
        QCOMPARE(f.weather->summary(), QStringLiteral("Weather unavailable"));
        QCOMPARE(f.weather->degree(), 1000);
        QCOMPARE(alert.size(), 1);
        QVERIFY(f.weather->lastReply().isEmpty());
        f.weather->getWeather(Weather::DarkSky); // not held back
        QTRY_COMPARE(f.servers.darkSky.targets.size(), 2);
    }

    void openMeteoPlaces_data()
    {
        // The geocoding API's reply for "Paris" (trimmed to what matters).
        const QByteArray paris = R"({"results":[)"
            R"({"id":2988507,"name":"Paris","latitude":48.85341,"longitude":2.3488,"elevation":42.0,"feature_code":"PPLC","country_code":"FR","admin1_id":3012874,"timezone":"Europe/Paris","population":2138551,"country_id":3017382,"country":"France","admin1":"Île-de-France","admin2":"Paris"},)"
            R"({"id":4717560,"name":"Paris","latitude":33.66094,"longitude":-95.55551,"elevation":177.0,"feature_code":"PPLA2","country_code":"US","admin1_id":4736286,"timezone":"America/Chicago","population":24171,"country_id":6252001,"country":"United States","admin1":"Texas","admin2":"Lamar"}],)"
            R"("generationtime_ms":0.9})";
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("search");
        QTest::addColumn<QString>("forecast"); // the forecast asked for; empty: none
        QTest::newRow("first match") << "Paris" << 200 << paris << "latitude=48.8534&longitude=2.3488";
        QTest::newRow("by country") << "Paris, United States" << 200 << paris << "latitude=33.6609&longitude=-95.5555";
        QTest::newRow("by region") << "Paris,Texas" << 200 << paris << "latitude=33.6609&longitude=-95.5555";
        QTest::newRow("by country code") << "Paris, fr" << 200 << paris << "latitude=48.8534&longitude=2.3488";
        QTest::newRow("no match in the region") << "Paris, Japan" << 200 << paris << "";
        QTest::newRow("not found") << "Nowhereville" << 200 << QByteArray(R"({"generationtime_ms":0.4})") << "";
        QTest::newRow("search failed") << "Paris" << 500 << QByteArray(R"({"error":true,"reason":"oops"})") << "";
        QTest::newRow("search not JSON") << "Paris" << 200 << QByteArray("<html>") << "";
    }
    void openMeteoPlaces()
    {
        QFETCH(QString, place);
        QFETCH(int, status);
        QFETCH(QByteArray, search);
        QFETCH(QString, forecast);
        Fixture f(place);
        f.servers.geocoding.reply.status = status;
        f.servers.geocoding.reply.body = search;
        f.servers.openMeteo.reply.body = R"({"current":{"temperature_2m":21.4,"weather_code":2,"is_day":1}})";
        f.weather->setShowWeather(true);
        f.weather->setWeatherService(Weather::OpenMeteo);
        QTRY_COMPARE(f.servers.geocoding.targets.size(), 1);
        const QUrlQuery query(QUrl("http://x" + f.servers.geocoding.targets.first()));
        QCOMPARE(query.queryItemValue("name", QUrl::FullyDecoded), place.section(',', 0, 0).trimmed());
        if (forecast.isEmpty()) {
            QTest::qWait(300);
            QCOMPARE(f.servers.openMeteo.targets.size(), 0);
            QCOMPARE(f.weather->degree(), 1000);
            return;
        }
        QTRY_COMPARE(f.weather->degree(), 21);
        QCOMPARE(f.weather->icon(), QStringLiteral("wmo:2:d"));
        QCOMPARE(f.servers.openMeteo.targets.first(),
                 "/v1/forecast?" + forecast + "&current=temperature_2m,weather_code,is_day");
        // The place is known now: the next request goes straight to the forecast.
        f.weather->onGpsReady(place);
        QTRY_COMPARE(f.servers.openMeteo.targets.size(), 2);
        QCOMPARE(f.servers.geocoding.targets.size(), 1);
    }

    void openMeteoForAPosition()
    {
        Fixture f("48.14,11.58");
        f.fetch(Weather::OpenMeteo, R"({"current":{"temperature_2m":-0.6,"weather_code":71,"is_day":0}})");
        QCOMPARE(f.servers.openMeteo.targets.first(),
                 QStringLiteral("/v1/forecast?latitude=48.1400&longitude=11.5800&current=temperature_2m,weather_code,is_day"));
        QCOMPARE(f.servers.geocoding.targets.size(), 0);
        QCOMPARE(f.weather->icon(), QStringLiteral("wmo:71:n"));
        QCOMPARE(f.weather->degree(), -1);
    }

    void keyProblemsAreNamedOnce_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<bool>("withKeys");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("warning");
        QTest::newRow("owm without key") << 0 << false << 200 << "OpenWeatherMap needs an API key: set GLIMMORA_OPENWEATHERMAP_APPID";
        QTest::newRow("dark sky without key") << 2 << false << 200 << "Dark Sky needs an API key: set GLIMMORA_DARKSKY_KEY_A and "
                                                                      "GLIMMORA_DARKSKY_KEY_B (the key of a Dark Sky-compatible service)";
        QTest::newRow("owm refuses the key") << 0 << true << 401 << "The weather service refused the key (HTTP 401): check GLIMMORA_OPENWEATHERMAP_APPID";
        QTest::newRow("dark sky refuses the key") << 2 << true << 403 << "The weather service refused the key (HTTP 403): check "
                                                                         "GLIMMORA_DARKSKY_KEY_A and GLIMMORA_DARKSKY_KEY_B";
    }
    void keyProblemsAreNamedOnce()
    {
        QFETCH(int, provider);
        QFETCH(bool, withKeys);
        QFETCH(int, status);
        QFETCH(QString, warning);
        ScratchDir scratch;
        Providers servers;
        Config config = servers.config();
        if (!withKeys)
            config.openWeatherMapAppId = config.darkSkyKeyA = config.darkSkyKeyB = QString();
        HttpResponder &server = provider == Weather::OpenWeatherMap ? servers.owm : servers.darkSky;
        server.reply.status = status;
        server.reply.body = "{}";
        Weather weather(nullptr, config);
        weather.setShowWeather(false);
        weather.onGpsReady("48.1,11.6");
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                warnings << text;
        });
        for (int i = 0; i < 3; ++i) { // the same failure again is not logged again
            weather.getWeather(provider);
            QTRY_COMPARE(server.targets.size(), i + 1);
            QTest::qWait(100);
            weather.forceRefresh();
        }
        qInstallMessageHandler(previous);
        QCOMPARE(warnings, QStringList{warning});
    }

    void sameHostOtherPortIsAnotherService()
    {
        // Open-Meteo's forecast and place search share 127.0.0.4; a reply
        // goes to the one whose port answered.
        Fixture f("Paris");
        f.servers.geocoding.reply.body = R"({"results":[{"name":"Paris","latitude":48.85,"longitude":2.35,"country":"France"}]})";
        f.servers.openMeteo.reply.body = R"({"current":{"temperature_2m":9,"weather_code":3,"is_day":1}})";
        f.weather->setShowWeather(true);
        f.weather->setWeatherService(Weather::OpenMeteo);
        QTRY_COMPARE(f.weather->degree(), 9);
        QCOMPARE(f.weather->icon(), QStringLiteral("wmo:3:d"));
    }

    void positionEventsByProvider()
    {
        Fixture f;
        f.weather->setShowWeather(true); // Yahoo is the default provider
        QTRY_COMPARE(f.servers.yahoo.targets.size(), 1);
        f.weather->onGpsReady("1,2");
        QTest::qWait(150);
        QCOMPARE(f.servers.requests(), 1); // Yahoo waits for the city
        f.weather->onGpsCityReady("Town, State");
        QTRY_COMPARE(f.servers.yahoo.targets.size(), 2);
        QVERIFY(QUrlQuery(QUrl("http://x" + f.servers.yahoo.targets.last())).queryItemValue("q", QUrl::FullyDecoded).contains("\"1,2\""));
    }
};

QTEST_GUILESS_MAIN(TestWeather)
#include "tst_weather.moc"
