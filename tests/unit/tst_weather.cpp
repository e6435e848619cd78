// Weather requests and replies against local servers, one per provider on
// its own loopback address, as the provider is told by the reply's host.

#include "httpresponder.h"
#include "scratchdir.h"
#include "sources/weather.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {
// Every message logged while `action` runs.
template <typename Action>
QStringList capturedLog(Action action)
{
    // A capture-less lambda is needed to convert to a QtMessageHandler function pointer, so it
    // cannot hold a local list; messages go into this function-level static instead, which is
    // cleared on each call.
    static QStringList lines;
    lines.clear();
    // Installing replaces the handler for the whole process, so messages logged during action are
    // collected here instead of being printed; the previous handler is put back once action
    // returns.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { lines << text; });
    action();
    qInstallMessageHandler(previous);
    return lines;
}

// The fixed start of the statement sent in the Yahoo request's q parameter;
// yahooStatementQuotesThePlace appends the escaped place and the closing part to it.
const QString kStatementStart = QStringLiteral(
    "select * from weather.forecast where woeid in (select woeid from geo.placefinder where text=\"");
}

// The test servers record each request's path and query in targets, and each test reads targets to
// see which provider was asked and with which address.
struct Providers
{
    HttpResponder owm{"127.0.0.1"};
    HttpResponder yahoo{"127.0.0.2"};
    HttpResponder darkSky{"127.0.0.3"};
    HttpResponder openMeteo{"127.0.0.4"};
    HttpResponder geocoding{"127.0.0.4"}; // same host, another port

    // Points each provider at its local server and sets fixed keys; failuresLogNoKeyAndNoPosition
    // then searches the log for these key strings.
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
    // The count over all five servers; tests compare it with 0 to show nothing went out, or with 1
    // to show exactly one provider was asked.
    int requests() const
    {
        return owm.targets.size() + yahoo.targets.size() + darkSky.targets.size() + openMeteo.targets.size()
               + geocoding.targets.size();
    }
};

// A weather component with a position and no request sent yet.
struct Fixture
{
    // Declared first, so the scratch folder exists before installId is written and Weather is
    // built, and is removed only after both are gone.
    ScratchDir scratch;
    Providers servers;
    std::unique_ptr<Weather> weather;

    explicit Fixture(const QString &position = "48.1,11.6", const QByteArray &installId = "abc")
    {
        // Written before Weather is built; the requestAddresses rows pair installId "abc-def" with
        // keyA and "ab1" with keyB for the same position.
        ScratchDir::write("data/installId", installId);
        weather = std::make_unique<Weather>(nullptr, servers.config());
        // With display off before the position arrives, each test chooses when the first request
        // goes out; positionEventsByProvider shows that turning display on sends one.
        weather->setShowWeather(false);
        weather->onGpsReady(position);
    }
    // Sends one request to the provider and waits until it is handled.
    void fetch(int provider, const QByteArray &body, int status = 200)
    {
        // Any provider number other than the three named here, including unknown ones, is served
        // by darkSky.
        HttpResponder &server = provider == Weather::OpenWeatherMap ? servers.owm
                                : provider == Weather::Yahoo        ? servers.yahoo
                                : provider == Weather::OpenMeteo    ? servers.openMeteo
                                                                    : servers.darkSky;
        server.reply.body = body;
        server.reply.status = status;
        QSignalSpy finished(weather.get(), &Weather::degreeChanged);
        // Counting from the current size lets fetch be called more than once; it waits for one new
        // target, then 100 ms more so the reply is handled before the test reads values.
        const int before = server.targets.size();
        weather->getWeather(provider);
        QTRY_COMPARE(server.targets.size(), before + 1);
        QTest::qWait(100);
    }
};

// Each private slot is a test; a slot ending in _data supplies the rows its namesake fetches with
// QFETCH, and most tests build their own Fixture.
class TestWeather : public QObject
{
    Q_OBJECT
private slots:
    // Rows use raw provider numbers: 0 for the owm server and 2 for the darkSky server, as the
    // expected paths show; 7 matches no provider.
    void requestAddresses_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QByteArray>("installId");
        QTest::addColumn<QString>("target"); // empty: nothing reaches any server
        QTest::newRow("owm") << 0 << "48.1,11.6" << QByteArray("abc")
                             << "/data/2.5/weather?lat=48.1&lon=11.6&units=metric&APPID=owmkey";
        // A position with three comma parts sends nothing, and degree stays at 1000, the value
        // these tests treat as having no reading.
        QTest::newRow("owm, three parts") << 0 << "48.1,11.6,5" << QByteArray("abc") << "";
        // Separators inside a part are percent-encoded into the value: "48&x=1" becomes
        // "48%26x%3D1", adding no query item, and "11#6" becomes "11%236" instead of starting a
        // fragment.
        QTest::newRow("owm, hostile part") << 0 << "48&x=1,11#6" << QByteArray("abc")
                                           << "/data/2.5/weather?lat=48%26x%3D1&lon=11%236&units=metric&APPID=owmkey";
        // Same position and provider as the next row; only installId differs, and it alone decides
        // between keyA and keyB in the path.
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
        // A fixed wait instead of QTRY, because the rows with an empty target expect nothing to
        // arrive.
        QTest::qWait(200);
        if (target.isEmpty()) {
            QCOMPARE(f.servers.requests(), 0);
            QCOMPARE(f.weather->degree(), 1000);
            return;
        }
        QCOMPARE(f.servers.requests(), 1);
        // Only owm and darkSky rows expect a target, so joining those two lists and taking the
        // first finds the single request.
        const QStringList all = f.servers.owm.targets + f.servers.darkSky.targets;
        QCOMPARE(all.first(), target);
    }

    void yahooStatementQuotesThePlace_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("literal");
        QTest::newRow("position") << "48.1,11.6" << "48.1,11.6";
        // The place goes inside a double-quoted literal, where each quote and backslash gets a
        // backslash: a"b\c becomes a\"b\\c, so the quote in the next row cannot close the literal
        // early.
        QTest::newRow("quote and backslash") << "a\"b\\c" << "a\\\"b\\\\c";
        QTest::newRow("statement breaker") << "x\") or 1=1 --" << "x\\\") or 1=1 --";
        // Characters special in URLs come back unchanged after full decoding, so the request
        // encoded them inside q instead of letting them split the query.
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
        // targets hold only path and query; a dummy scheme and host turn it into a full URL that
        // QUrl and QUrlQuery can parse.
        const QUrl sent("http://x" + f.servers.yahoo.targets.first());
        QCOMPARE(sent.path(), QStringLiteral("/v1/public/yql"));
        const QUrlQuery query(sent);
        // Exactly two query items, with format=json checked at position 1, leaving q as the first.
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItems().at(1), qMakePair(QStringLiteral("format"), QStringLiteral("json")));
        // FullyDecoded undoes the percent-encoding, so the comparison is against the statement
        // text itself.
        QCOMPARE(query.queryItemValue("q", QUrl::FullyDecoded), kStatementStart + literal + "\" and gflags=\"R\")");
    }

    void rateLimit()
    {
        Fixture f;
        // now is replaced with a lambda that captures clock by reference, so later assignments
        // move the component's time forward without waiting.
        QDateTime clock = QDateTime::currentDateTime();
        f.weather->now = [&clock] { return clock; };
        f.fetch(Weather::OpenWeatherMap, "{\"weather\":[{\"icon\":\"01d\",\"description\":\"clear\"}],\"main\":{\"temp\":3}}");
        QCOMPARE(f.servers.owm.targets.size(), 1);
        // 30 s after the first request, the same place and provider are held back; at 60 s they
        // are asked again, so the gate opens after more than 30 s and by 60 s.
        clock = clock.addSecs(30);
        f.weather->getWeather(Weather::OpenWeatherMap);
        QTest::qWait(150);
        QCOMPARE(f.servers.owm.targets.size(), 1);
        clock = clock.addSecs(30);
        f.weather->getWeather(Weather::OpenWeatherMap);
        QTRY_COMPARE(f.servers.owm.targets.size(), 2);
        QTest::qWait(100);
        // Emptying the memory does not reopen the gate for the same place...
        f.weather->forceRefresh();
        f.weather->getWeather(Weather::OpenWeatherMap);
        QTest::qWait(150);
        QCOMPARE(f.servers.owm.targets.size(), 2);
        QCOMPARE(f.weather->degree(), 3); // what the last request brought stands
        // ...another place or another provider is asked at once.
        f.weather->onGpsReady("48.2,11.7");
        f.weather->getWeather(Weather::OpenWeatherMap);
        QTRY_COMPARE(f.servers.owm.targets.size(), 3);
        // Switching the service sends to darkSky at once, without a getWeather call, even though
        // owm's gate is closed.
        f.weather->setWeatherService(Weather::DarkSky);
        QTRY_COMPARE(f.servers.darkSky.targets.size(), 1);
    }

    // The companion UI's triggers for the same place and provider, as a
    // user would repeat them: one request.
    void identicalTriggersMakeOneRequest()
    {
        Fixture f;
        f.servers.owm.reply.body = "{\"weather\":[{\"icon\":\"10d\",\"description\":\"rain\"}],\"main\":{\"temp\":12}}";
        // setWeatherService alone sends the first request, and degree takes its reply's temp of
        // 12.
        f.weather->setWeatherService(Weather::OpenWeatherMap);
        QTRY_COMPARE(f.weather->degree(), 12);
        // Turning display on and three identical positions after the first reply add no request
        // within 300 ms: owm still has one target and degree keeps 12.
        f.weather->setShowWeather(true);
        for (int i = 0; i < 3; ++i)
            f.weather->onGpsReady("48.1,11.6");
        QTest::qWait(300);
        QCOMPARE(f.servers.owm.targets.size(), 1);
        QCOMPARE(f.weather->degree(), 12);
    }

    void trickledReplyIsAbortedAtItsDeadline()
    {
        Fixture f;
        // The limit covers the whole transfer: 200 bytes at one byte per 100 ms would take about
        // 20 s, so the 800 ms deadline ends it and the log names 0.8 s.
        f.weather->transferTimeoutMs = 800;
        // leftJustified pads the JSON with spaces to 200 bytes so that the trickle lasts long
        // enough.
        f.servers.darkSky.reply.body = QByteArray("{\"currently\":{\"icon\":\"rain\",\"temperature\":5}}").leftJustified(200, ' ');
        f.servers.darkSky.reply.trickleMs = 100; // each byte well within the transfer time-out
        const QStringList log = capturedLog([&] {
            f.weather->getWeather(Weather::DarkSky);
            QTest::qWait(1500);
        });
        QCOMPARE(f.weather->degree(), 1000);
        QVERIFY2(log.join('\n').contains("not answered within 0.8 s; given up"), qPrintable(log.join('\n')));
        // The next place is served as usual.
        f.servers.darkSky.reply.trickleMs = 0;
        // A new place, so the per-place gate from the first request does not hold this one back.
        f.weather->onGpsReady("1,2");
        f.weather->getWeather(Weather::DarkSky);
        QTRY_COMPARE(f.weather->degree(), 5);
    }

    void newerRequestAbortsTheOneInFlight()
    {
        Fixture f;
        // The server records the target but never answers, so the first request stays in flight.
        f.servers.darkSky.reply.silent = true;
        f.weather->getWeather(Weather::DarkSky);
        QTRY_COMPARE(f.servers.darkSky.targets.size(), 1);
        f.servers.darkSky.reply.silent = false;
        f.servers.darkSky.reply.body = "{\"currently\":{\"icon\":\"rain\",\"temperature\":6}}";
        // A new place keeps the second request clear of the per-place gate; degree 6 shows the
        // second reply was taken while the first never answered.
        f.weather->onGpsReady("1,2");
        f.weather->getWeather(Weather::DarkSky);
        QTRY_COMPARE(f.weather->degree(), 6);
    }

    // Failures name the address without its query, key or position.
    void failuresLogNoKeyAndNoPosition_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<bool>("refused"); // nothing listens: a network error
        QTest::newRow("owm, HTTP 500") << 0 << false;
        QTest::newRow("dark sky, HTTP 500") << 2 << false;
        QTest::newRow("owm, connection refused") << 0 << true;
        QTest::newRow("dark sky, connection refused") << 2 << true;
    }
    void failuresLogNoKeyAndNoPosition()
    {
        QFETCH(int, provider);
        QFETCH(bool, refused);
        ScratchDir scratch;
        ScratchDir::write("data/installId", "abc");
        Providers servers;
        Config config = servers.config();
        // Both servers answer 500; in refused rows they are never reached.
        servers.owm.reply.status = servers.darkSky.reply.status = 500;
        if (refused)
            config.openWeatherMapUrl = config.darkSkyUrl = "http://127.0.0.1:1";
        Weather weather(nullptr, config);
        weather.setShowWeather(false);
        // A position with distinctive digits so both of its parts can be searched for in the log.
        weather.onGpsReady("48.1234,11.5678");
        const QStringList log = capturedLog([&] {
            weather.getWeather(provider);
            QTest::qWait(500);
        });
        const QString all = log.join('\n');
        QVERIFY2(all.contains("failed: HTTP " + QString(refused ? "0" : "500")), qPrintable(all));
        // Neither key nor either coordinate may appear in any logged line.
        for (const char *secret : {"owmkey", "keyA", "48.1234", "11.5678"})
            QVERIFY2(!all.contains(secret), qPrintable(all));
    }

    void failedRepliesChangeNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("silent");
        // repeat is how many times the body is sent: 1024 bytes times 50 * 1024 gives 52,428,800
        // bytes, the 50 MiB of its row.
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
        // A 500 ms deadline lets the silent and 50 MiB rows end well within the 1500 ms wait
        // below.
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
        // Every failing row leaves the summary and degree as swipeLeft set them, and stores no
        // reply.
        QCOMPARE(f.weather->summary(), QStringLiteral("Updating Weather"));
        QCOMPARE(f.weather->degree(), 1000);
        QVERIFY(f.weather->lastReply().isEmpty());
    }

    void replyIsReadByTheProviderThatAnswered()
    {
        Fixture f;
        f.servers.darkSky.reply.body = "{\"currently\":{\"icon\":\"rain\",\"summary\":\"Rain\",\"temperature\":7}}";
        f.servers.owm.reply.status = 500;
        // The darkSky request goes out first, then the service switches to owm, whose server
        // answers 500; the darkSky reply is still read in its own format, giving icon rain and
        // degree 7, while weatherService stays owm.
        f.weather->getWeather(Weather::DarkSky);
        f.weather->setWeatherService(Weather::OpenWeatherMap);
        QTRY_COMPARE(f.weather->icon(), QStringLiteral("rain"));
        QCOMPARE(f.weather->degree(), 7);
        QCOMPARE(f.weather->weatherService(), int(Weather::OpenWeatherMap));
    }

    void unavailable()
    {
        Fixture f;
        // A successful fetch first, so the reset below has an icon, a degree and a stored reply to
        // clear.
        f.fetch(Weather::DarkSky, "{\"currently\":{\"icon\":\"rain\",\"summary\":\"Rain\",\"temperature\":7}}");
        f.weather->setWeatherAlert(true);
        QSignalSpy alert(f.weather.get(), &Weather::weatherAlertChanged);
        // UnknownService clears the icon and lastReply, sets summary "Weather unavailable" and
        // degree 1000, and, with the alert on, emits weatherAlertChanged once.
        f.weather->setNewWeatherValues(Weather::UnknownService);
        QCOMPARE(f.weather->icon(), QString());
        QCOMPARE(f.weather->summary(), QStringLiteral("Weather unavailable"));
        QCOMPARE(f.weather->degree(), 1000);
        QCOMPARE(alert.size(), 1);
        QVERIFY(f.weather->lastReply().isEmpty());
        // With the clock 60 s ahead, the same place and provider are asked again, and a second
        // target arrives.
        QDateTime clock = QDateTime::currentDateTime().addSecs(60);
        f.weather->now = [&clock] { return clock; };
        f.weather->getWeather(Weather::DarkSky); // a minute later, asked again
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
        // Forecast coordinates are sent with four decimals: 48.85341 gives 48.8534, 33.66094 gives
        // 33.6609 and -95.55551 gives -95.5555.
        QTest::newRow("first match") << "Paris" << 200 << paris << "latitude=48.8534&longitude=2.3488";
        // The part after the comma chooses among the results by country, region (admin1) or
        // country code, with "fr" matching FR; with no such part, the first result is used.
        QTest::newRow("by country") << "Paris, United States" << 200 << paris << "latitude=33.6609&longitude=-95.5555";
        QTest::newRow("by region") << "Paris,Texas" << 200 << paris << "latitude=33.6609&longitude=-95.5555";
        QTest::newRow("by country code") << "Paris, fr" << 200 << paris << "latitude=48.8534&longitude=2.3488";
        // A qualifier that matches no result sends no forecast request.
        QTest::newRow("no match in the region") << "Paris, Japan" << 200 << paris << "";
        // No results, an HTTP error and a body that is not JSON also end with no forecast request
        // and degree 1000.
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
        // Only the text before the first comma is searched, trimmed: "Paris, United States" sends
        // name=Paris.
        QCOMPARE(query.queryItemValue("name", QUrl::FullyDecoded), place.section(',', 0, 0).trimmed());
        if (forecast.isEmpty()) {
            QTest::qWait(300);
            QCOMPARE(f.servers.openMeteo.targets.size(), 0);
            QCOMPARE(f.weather->degree(), 1000);
            return;
        }
        // temperature_2m 21.4 shows as 21, and the icon is "wmo:", the weather_code and "d" for
        // is_day 1.
        QTRY_COMPARE(f.weather->degree(), 21);
        QCOMPARE(f.weather->icon(), QStringLiteral("wmo:2:d"));
        QCOMPARE(f.servers.openMeteo.targets.first(),
                 "/v1/forecast?" + forecast + "&current=temperature_2m,weather_code,is_day");
        // The place is known now: the next request, a minute later, goes
        // straight to the forecast.
        const QDateTime later = QDateTime::currentDateTime().addSecs(60);
        // later is captured by value, so now keeps returning that fixed time.
        f.weather->now = [later] { return later; };
        // With display on, the same place sends the forecast again without a second geocoding
        // request, because its coordinates are kept from the first search.
        f.weather->onGpsReady(place);
        QTRY_COMPARE(f.servers.openMeteo.targets.size(), 2);
        QCOMPARE(f.servers.geocoding.targets.size(), 1);
    }

    void openMeteoForAPosition()
    {
        // A lat,lon position skips geocoding and goes straight to the forecast, padded to four
        // decimals: 48.14 gives 48.1400.
        Fixture f("48.14,11.58");
        f.fetch(Weather::OpenMeteo, R"({"current":{"temperature_2m":-0.6,"weather_code":71,"is_day":0}})");
        QCOMPARE(f.servers.openMeteo.targets.first(),
                 QStringLiteral("/v1/forecast?latitude=48.1400&longitude=11.5800&current=temperature_2m,weather_code,is_day"));
        QCOMPARE(f.servers.geocoding.targets.size(), 0);
        QCOMPARE(f.weather->icon(), QStringLiteral("wmo:71:n"));
        // -0.6 becomes -1, so the value is rounded to the nearest degree, not cut toward zero;
        // is_day 0 gives the "n" suffix.
        QCOMPARE(f.weather->degree(), -1);
    }

    void keyProblemsAreNamedOnce_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<bool>("withKeys");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("warning");
        // Both no-key warnings end with this pointer to provider 4.
        const QString openMeteo = "; or choose Open-Meteo (weather service 4), which needs no key";
        QTest::newRow("owm without key") << 0 << false << 200
                                         << "OpenWeatherMap needs an API key: set GLIMMORA_OPENWEATHERMAP_APPID" + openMeteo;
        QTest::newRow("dark sky without key") << 2 << false << 200 << "Dark Sky needs an API key: set GLIMMORA_DARKSKY_KEY_A and "
                                                                      "GLIMMORA_DARKSKY_KEY_B (the key of a Dark Sky-compatible service)" + openMeteo;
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
        // The chained assignment clears all three keys.
        if (!withKeys)
            config.openWeatherMapAppId = config.darkSkyKeyA = config.darkSkyKeyB = QString();
        HttpResponder &server = provider == Weather::OpenWeatherMap ? servers.owm : servers.darkSky;
        server.reply.status = status;
        server.reply.body = "{}";
        Weather weather(nullptr, config);
        QDateTime clock = QDateTime::currentDateTime();
        weather.now = [&clock] { return clock; };
        weather.setShowWeather(false);
        weather.onGpsReady("48.1,11.6");
        // static for the same reason as in capturedLog; only warnings are kept, so other messages
        // do not affect the comparison.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                warnings << text;
        });
        // Each round calls forceRefresh and moves the clock 61 s ahead, so the gate is open and
        // the same failure happens three times; the final comparison expects a single warning.
        for (int i = 0; i < 3; ++i) { // the same failure again is not logged again
            weather.getWeather(provider);
            // Without keys no request is sent, so the loop only waits.
            if (withKeys)
                QTRY_COMPARE(server.targets.size(), i + 1);
            QTest::qWait(100);
            weather.forceRefresh();
            clock = clock.addSecs(61);
        }
        qInstallMessageHandler(previous);
        QCOMPARE(warnings, QStringList{warning});
        if (!withKeys) // nothing goes out without a key
            QCOMPARE(server.targets.size(), 0);
    }

    void sameHostOtherPortIsAnotherService()
    {
        // Open-Meteo's forecast and place search share 127.0.0.4; a reply
        // goes to the one whose port answered.
        Fixture f("Paris");
        // The geocoding reply comes from openMeteo's host on another port; degree 9 and icon
        // wmo:3:d appear only if each reply went to the service whose port answered.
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
        // For Yahoo, a new position alone sends nothing; the city event sends the request, and its
        // statement quotes the position "1,2", not the city name.
        f.weather->onGpsReady("1,2");
        QTest::qWait(150);
        QCOMPARE(f.servers.requests(), 1); // Yahoo waits for the city
        f.weather->onGpsCityReady("Town, State");
        QTRY_COMPARE(f.servers.yahoo.targets.size(), 2);
        QVERIFY(QUrlQuery(QUrl("http://x" + f.servers.yahoo.targets.last())).queryItemValue("q", QUrl::FullyDecoded).contains("\"1,2\""));
    }
};

// Runs the slots under a QCoreApplication with no GUI; the .moc include supplies the meta-object
// code for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestWeather)
#include "tst_weather.moc"
