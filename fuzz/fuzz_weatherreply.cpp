// A weather server's reply body, read as each of the four providers' and as
// an Open-Meteo place search.

#include "sources/weather.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // argc and argv are static because QCoreApplication needs them valid for its whole lifetime;
    // the application and the Weather object then persist across all inputs.
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Weather *weather = [] {
        // Silences every glimmora category before the first Weather object exists, so malformed
        // replies log nothing.
        QLoggingCategory::setFilterRules(QStringLiteral("glimmora.*=false"));
        return new Weather(nullptr, Config());
    }();

    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    weather->readReply(body);
    // Each service value, UnknownService included, is passed to setNewWeatherValues after the same
    // reply was read.
    for (int service : {Weather::OpenWeatherMap, Weather::Yahoo, Weather::DarkSky, Weather::OpenMeteo, Weather::UnknownService})
        weather->setNewWeatherValues(service);
    // The same bytes read as a place-search reply, once for a query containing a comma and once
    // for one without.
    weather->readPlaceSearch(QStringLiteral("Paris, United States"), body);
    weather->readPlaceSearch(QStringLiteral("Paris"), body);
    return 0;
}
