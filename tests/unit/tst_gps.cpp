// Position and place, with a position source played by the test and the
// reverse geocoder served locally.

#include "httpresponder.h"
#include "platform/notification.h"
#include "sources/gps.h"
#include "sources/reversegeocoder.h"

#include <QGeoPositionInfoSource>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

// Stands in for a platform position source. The test sets the supported methods and the last known
// position, counts start and stop requests, and pushes fixes by hand through fix().
class FakeSource : public QGeoPositionInfoSource
{
public:
    FakeSource() : QGeoPositionInfoSource(nullptr) {}
    PositioningMethods methods = SatellitePositioningMethods;
    QGeoPositionInfo last;
    int starts = 0;
    int stops = 0;

    QGeoPositionInfo lastKnownPosition(bool) const override { return last; }
    PositioningMethods supportedPositioningMethods() const override { return methods; }
    int minimumUpdateInterval() const override { return 1000; }
    Error error() const override { return NoError; }
    void startUpdates() override { ++starts; }
    void stopUpdates() override { ++stops; }
    void requestUpdate(int) override {}

    // A negative accuracy leaves the HorizontalAccuracy attribute unset, which models a fix that
    // reports no accuracy at all.
    void fix(double lat, double lon, double accuracy)
    {
        QGeoPositionInfo info(QGeoCoordinate(lat, lon), QDateTime::currentDateTime());
        if (accuracy >= 0)
            info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy);
        emit positionUpdated(info);
    }
};

// Connects a GPS object to the fake source and to a reverse geocoder whose requests go to a local
// HTTP responder. Spies record the published position texts and city texts, and the source pointer
// stays at hand for driving fixes.
struct Located
{
    HttpResponder nominatim;
    FakeSource *source = new FakeSource;
    GPS gps{source, new ReverseGeocoder(nominatim.url())};
    QSignalSpy data{&gps, &GPS::newGpsData};
    QSignalSpy city{&gps, &GPS::newGpsCity};

    Located()
    {
        nominatim.reply.body = "{\"address\": {\"city\": \"Munich\", \"state\": \"Bavaria\"}}";
        // GPS mode is switched on so that refresh() starts the position source instead of
        // publishing a stored place.
        gps.useGps = true;
    }
    // Collects the first argument of each newGpsData emission, which is the "lat,lon" text, in
    // emission order.
    QStringList published() const
    {
        QStringList out;
        for (const auto &args : data)
            out << args.first().toString();
        return out;
    }
};

class TestGps : public QObject
{
    Q_OBJECT
private slots:
    void accuracyBands_data()
    {
        QTest::addColumn<QList<double>>("fixes");
        QTest::addColumn<int>("published");
        QTest::addColumn<int>("accuracy");
        QTest::addColumn<bool>("stopped");
        // Each row gives the fixes in order, how many get published, the accuracy GPS reports
        // afterwards and whether the source was stopped. A 4 km fix is published but the search
        // goes on, and a later 2 km fix is published and ends it. A second fix in the same band is
        // not published again. A 6 km fix is never published, and the accuracy still reads 100000.
        QTest::newRow("2500 m") << QList<double>{2500} << 1 << 2500 << true;
        QTest::newRow("4 km then 2 km") << QList<double>{4000, 2000} << 2 << 2000 << true;
        QTest::newRow("two of 4 km") << QList<double>{4000, 4000} << 1 << 4000 << false;
        QTest::newRow("6 km") << QList<double>{6000} << 0 << 100000 << false;
        QTest::newRow("no accuracy given") << QList<double>{-1} << 1 << -1 << true;
        // 50 m after 100 m falls in the same band, so only the 100 m fix is published and
        // reported.
        QTest::newRow("best band twice") << QList<double>{100, 50} << 1 << 100 << true;
    }
    void accuracyBands()
    {
        QFETCH(QList<double>, fixes);
        QFETCH(int, published);
        QFETCH(int, accuracy);
        QFETCH(bool, stopped);
        Located l;
        l.gps.refresh();
        QVERIFY(l.gps.isSearching());
        QCOMPARE(l.source->starts, 1);
        for (double a : fixes)
            l.source->fix(48.137154, 11.575490, a);
        QCOMPARE(l.published().size(), published);
        QCOMPARE(l.gps.accuracy(), accuracy);
        QCOMPARE(l.source->stops > 0, stopped);
        if (published) {
            // Coordinates are published with six significant digits: 48.137154 becomes 48.1372 and
            // 11.575490 becomes 11.5755.
            QCOMPARE(l.published().first(), QStringLiteral("48.1372,11.5755"));
            QVERIFY(!l.gps.isSearching());
            QTRY_COMPARE(l.city.size(), published); // one lookup per published fix
            QCOMPARE(l.city.first().first().toString(), QStringLiteral("Munich, Bavaria"));
            // The lookup uses the rounded, published coordinates written with seven decimals, not
            // the raw fix.
            QCOMPARE(l.nominatim.targets.first(), QStringLiteral("/reverse?format=jsonv2&lat=48.1372000&lon=11.5755000"));
        }
    }

    void timeoutEndsTheSearch()
    {
        Located l;
        l.gps.refresh();
        // The timeout slot is called by name through the meta-object, so this only reaches it
        // while it stays a slot or invokable method.
        QMetaObject::invokeMethod(&l.gps, "onGpsUpdateTimeout");
        QVERIFY(!l.gps.isSearching());
        QCOMPARE(l.source->stops, 1);
        QVERIFY(l.published().isEmpty());
    }

    void servicesOffPublishTheStoredPlace()
    {
        Located l;
        l.source->methods = QGeoPositionInfoSource::NoPositioningMethods;
        // With positioning off, the stored place is published at once as its first and third
        // fields, dropping the middle name. refresh() then publishes it again without ever
        // starting the source.
        l.gps.setGpsData("48.1,Somewhere,11.6");
        l.gps.refresh();
        QCOMPARE(l.published(), QStringList({"48.1,11.6", "48.1,11.6"}));
        QCOMPARE(l.source->starts, 0);
        QVERIFY(!l.gps.isSearching());
    }

    void placeMode()
    {
        Located l;
        l.gps.useGps = false;
        // In place mode "a,b,c" publishes "a,c". Text without a comma is used for both
        // coordinates, so "abc" gives "abc,abc".
        l.gps.setGpsData("a,b,c");
        l.gps.setGpsData("abc");
        l.gps.refresh();
        QCOMPARE(l.published(), QStringList({"a,c", "abc,abc", "abc,abc"}));
        // Place mode never starts the source, yet isSearching() still reports true.
        QVERIFY(l.gps.isSearching());
        QCOMPARE(l.source->starts, 0);
    }

    void emptyPlaceTakesTheLastKnownPosition()
    {
        Located l;
        // An empty place falls back to the source's last known position. With none known, an empty
        // text is published.
        l.gps.setGpsData("");
        QCOMPARE(l.published(), QStringList{""}); // nothing known yet
        l.source->last = QGeoPositionInfo(QGeoCoordinate(0.00005, -3.5), QDateTime::currentDateTime());
        l.gps.setGpsData("");
        // The last known position is formatted like any fix, so 0.00005 comes out as 5e-05.
        QCOMPARE(l.published().last(), QStringLiteral("5e-05,-3.5"));
    }

    void coordinateTexts_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<QString>("text");
        QTest::newRow("six digits") << 48.137154 << "48.1372";
        // The expected texts match %g formatting with six significant digits: tiny values switch
        // to exponent form and whole numbers lose their decimals.
        QTest::newRow("tiny") << 0.00005 << "5e-05";
        QTest::newRow("negative") << -122.419416 << "-122.419";
        QTest::newRow("whole") << 11.0 << "11";
    }
    void coordinateTexts()
    {
        QFETCH(double, degrees);
        QFETCH(QString, text);
        QCOMPARE(GPS::coordinateText(degrees), text);
    }

    void deviceBecomesActive_data()
    {
        QTest::addColumn<int>("minutesAgo");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("cycles");
        // Becoming active 25 minutes after the last request starts one new search. After 10
        // minutes, or when the device goes inactive, no search starts. The timer runs in every
        // case.
        QTest::newRow("25 minutes") << 25 << true << 1;
        QTest::newRow("10 minutes") << 10 << true << 0;
        QTest::newRow("inactive") << 25 << false << 0;
    }
    void deviceBecomesActive()
    {
        QFETCH(int, minutesAgo);
        QFETCH(bool, active);
        QFETCH(int, cycles);
        Located l;
        // lastRequestTime is set directly, so the time since the last request is controlled
        // without waiting.
        l.gps.lastRequestTime = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        l.gps.onDeviceActiveChanged(active);
        QCOMPARE(l.source->starts, cycles);
        QVERIFY(l.gps.isTimerActive());
    }

    void cityTexts_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("city and state") << QByteArray(R"({"city": "Munich", "state": "Bavaria"})") << "Munich, Bavaria";
        // An empty city is passed over in favour of the town.
        QTest::newRow("town") << QByteArray(R"({"town": "Dachau", "city": "", "state": "Bavaria"})") << "Dachau, Bavaria";
        QTest::newRow("village without state") << QByteArray(R"({"village": "Dorf"})") << "Dorf, ";
        // region stands in for a missing state. With neither one, the text still ends in ", ".
        QTest::newRow("region for state") << QByteArray(R"({"village": "Dorf", "region": "Tirol"})") << "Dorf, Tirol";
        QTest::newRow("hamlet") << QByteArray(R"({"hamlet": "X", "state": "Bavaria"})") << "X, Bavaria";
        QTest::newRow("municipality") << QByteArray(R"({"municipality": "Gemeinde", "state": "Bavaria"})") << "Gemeinde, Bavaria";
        QTest::newRow("county") << QByteArray(R"({"county": "Landkreis Miesbach", "state": "Bavaria"})") << "Landkreis Miesbach, Bavaria";
        // With no settlement field the place part stays empty, but the state is kept.
        QTest::newRow("no settlement at all") << QByteArray(R"({"state": "Bavaria", "country": "Germany"})") << ", Bavaria";
    }
    void cityTexts()
    {
        QFETCH(QByteArray, address);
        QFETCH(QString, text);
        Located l;
        l.nominatim.reply.body = "{\"address\": " + address + "}";
        l.gps.refresh();
        l.source->fix(47.5, 11.1, 10);
        QTRY_COMPARE(l.city.size(), 1);
        QCOMPARE(l.city.first().first().toString(), text);
    }

    void locationNoticesAreFreed()
    {
        FakeSource *source = new FakeSource;
        source->methods = QGeoPositionInfoSource::NoPositioningMethods;
        GPS gps(source);
        // Each check with positioning off may leave a Notification child on gps. The test waits
        // until all of them have been deleted.
        for (int i = 0; i < 5; ++i)
            gps.checkIfLocationServiceIsOn();
        QTRY_COMPARE(gps.findChildren<Notification *>().size(), 0);
    }

    void badGeocoderRepliesGiveNoCity_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("error status") << 500 << QByteArray("{}");
        QTest::newRow("no address") << 200 << QByteArray("{\"error\": \"Unable to geocode\"}");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
    }
    void badGeocoderRepliesGiveNoCity()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Located l;
        l.nominatim.reply.status = status;
        l.nominatim.reply.body = body;
        l.gps.refresh();
        l.source->fix(47.5, 11.1, 10);
        // The test first waits until the geocoder has been asked, then gives the bad reply time to
        // be handled. It checks that no city was emitted while the position itself was still
        // published once.
        QTRY_COMPARE(l.nominatim.targets.size(), 1);
        QTest::qWait(200);
        QCOMPARE(l.city.size(), 0);
        QCOMPARE(l.published().size(), 1);
    }

    void garbageNmeaPublishesNothing()
    {
        QTemporaryFile nmea;
        QVERIFY(nmea.open());
        // Mixes malformed sentences, non-NMEA text, raw bytes and an RMC sentence whose V status
        // marks an invalid fix, so that no line yields a position.
        nmea.write("$GPGGA,garbage,,,*00\r\nnot nmea at all\r\n\x01\x02\xff\r\n$GPRMC,,V,,,,,,,,,,N*53\r\n");
        nmea.flush();
        Config config;
        // The "nmea:" prefix selects an NMEA source reading from the path that follows.
        config.positionSource = "nmea:" + nmea.fileName();
        QGeoPositionInfoSource *source = GPS::positionSourceFor(config);
        QVERIFY(source);
        GPS gps(source);
        QSignalSpy data(&gps, &GPS::newGpsData);
        gps.refresh();
        QTest::qWait(500);
        QCOMPARE(data.size(), 0);
    }

    void configuredSources()
    {
        Config none;
        none.positionSource = "none";
        // "none", a missing NMEA path and an unknown scheme all yield no source at all.
        QVERIFY(!GPS::positionSourceFor(none));
        Config missing;
        missing.positionSource = "nmea:/no/such/device";
        QVERIFY(!GPS::positionSourceFor(missing));
        Config unknown;
        unknown.positionSource = "carrier-pigeon";
        QVERIFY(!GPS::positionSourceFor(unknown));
    }
};

QTEST_GUILESS_MAIN(TestGps)
#include "tst_gps.moc"
