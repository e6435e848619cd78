#include "config.h"

#include <QDir>
#include <QProcessEnvironment>

namespace {
void take(const QProcessEnvironment &env, const char *name, QString &target)
{
    const QString key = QString::fromLatin1(name);
    if (env.contains(key))
        target = env.value(key);
}
} // namespace

Config Config::fromEnvironment()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Config c;
    take(env, "GLIMMORA_PPS_ROOT", c.ppsRoot);
    take(env, "GLIMMORA_CALENDAR", c.calendarPath);
    take(env, "GLIMMORA_OPENWEATHERMAP_URL", c.openWeatherMapUrl);
    take(env, "GLIMMORA_YAHOO_URL", c.yahooUrl);
    take(env, "GLIMMORA_DARKSKY_URL", c.darkSkyUrl);
    take(env, "GLIMMORA_OPENMETEO_URL", c.openMeteoUrl);
    take(env, "GLIMMORA_OPENMETEO_GEOCODING_URL", c.openMeteoGeocodingUrl);
    take(env, "GLIMMORA_OPENWEATHERMAP_APPID", c.openWeatherMapAppId);
    take(env, "GLIMMORA_DARKSKY_KEY_A", c.darkSkyKeyA);
    take(env, "GLIMMORA_DARKSKY_KEY_B", c.darkSkyKeyB);
    take(env, "GLIMMORA_GEOCODER_URL", c.geocoderUrl);
    take(env, "GLIMMORA_POSITION_SOURCE", c.positionSource);
    take(env, "GLIMMORA_POWER_SUPPLY", c.powerSupplyPath);
    take(env, "GLIMMORA_PLATFORM", c.platform);
    take(env, "GLIMMORA_WATCH_LINK", c.watchLink);
    return c;
}

const Config &Config::current()
{
    static const Config config = fromEnvironment();
    return config;
}

QString Config::ppsPath(const QString &object) const
{
    return QDir(ppsRoot).filePath(object);
}
