// A weather server's reply body, read as each of the three providers'.

#include "sources/weather.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Weather *weather = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("glimmora.*=false"));
        return new Weather(nullptr, Config());
    }();

    weather->readReply(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (int service : {Weather::OpenWeatherMap, Weather::Yahoo, Weather::DarkSky, Weather::UnknownService})
        weather->setNewWeatherValues(service);
    return 0;
}
