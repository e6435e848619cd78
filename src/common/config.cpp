/*
 * Builds the process-wide Config from the environment. Each GLIMMORA_* variable that is set
 * replaces its field's default, and an unset one keeps the default. current() builds this once, on
 * first use, and returns the same object after that. The calendar path comes from
 * GLIMMORA_CALENDAR when it is set; otherwise findCalendar looks for candidates under HOME and
 * XDG_DATA_HOME.
 */
#include "config.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace {
// Copies a variable only when it is present, so a variable set to the empty string still replaces
// the default with an empty value.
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
    if (env.contains(QStringLiteral("GLIMMORA_CALENDAR"))) {
        c.calendarPath = env.value(QStringLiteral("GLIMMORA_CALENDAR"));
        c.calendarChoice = QStringLiteral("GLIMMORA_CALENDAR");
    } else {
        // HOME falls back to QDir::homePath(), and XDG_DATA_HOME falls back to HOME plus
        // "/.local/share", e.g. "/home/u/.local/share".
        const QString home = env.value(QStringLiteral("HOME"), QDir::homePath());
        c.findCalendar(home, env.value(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share")));
    }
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
    // A function-local static, so the environment is read only on the first call; later changes to
    // the environment are not seen.
    static const Config config = fromEnvironment();
    return config;
}

void Config::findCalendar(const QString &home, const QString &dataHome)
{
    const QString own = dataHome + QStringLiteral("/glimmora/calendar");
    const QString evolution = dataHome + QStringLiteral("/evolution/calendar/system/calendar.ics");
    // Glimmora's own path only has to exist, as a folder or a file; Evolution's path must be a
    // regular file.
    if (QFileInfo(own).exists()) {
        calendarPath = own;
        calendarChoice = QStringLiteral("Glimmora's calendar folder");
    } else if (QFileInfo(evolution).isFile()) {
        calendarPath = evolution;
        calendarChoice = QStringLiteral("Evolution's local calendar");
    } else {
        const QDir vdirsyncer(home + QStringLiteral("/.calendars"));
        // Sorted by name, so the alphabetically first collection wins, e.g. "personal" before
        // "work"; with none, both fields keep their values.
        const QStringList collections = vdirsyncer.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (collections.isEmpty())
            return;
        calendarPath = vdirsyncer.filePath(collections.first());
        calendarChoice = QStringLiteral("the first vdirsyncer collection in ~/.calendars");
    }
}

QString Config::ppsPath(const QString &object) const
{
    // A relative object is joined under ppsRoot, e.g. "/pps/services/pim/notifybar";
    // QDir::filePath returns an absolute object path unchanged.
    return QDir(ppsRoot).filePath(object);
}
