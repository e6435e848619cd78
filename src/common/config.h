#pragma once

#include <QString>

// Deployment values that are not user settings. They are read once at
// start-up from the environment; tests point them at local folders and
// servers. Keys are never written into the source and never logged.
struct Config
{
    QString ppsRoot = QStringLiteral("/pps");
    QString calendarPath = QStringLiteral("data/calendar");
    // Where calendarPath came from, for the start-up log.
    QString calendarChoice = QStringLiteral("the default");
    QString openWeatherMapUrl = QStringLiteral("https://api.openweathermap.org");
    QString yahooUrl = QStringLiteral("https://query.yahooapis.com");
    QString darkSkyUrl = QStringLiteral("https://api.darksky.net");
    QString openMeteoUrl = QStringLiteral("https://api.open-meteo.com");
    QString openMeteoGeocodingUrl = QStringLiteral("https://geocoding-api.open-meteo.com");
    QString openWeatherMapAppId;
    QString darkSkyKeyA;
    QString darkSkyKeyB;
    QString geocoderUrl = QStringLiteral("https://nominatim.openstreetmap.org");
    QString positionSource; // empty: default source; "nmea:<path>"; "none"
    QString powerSupplyPath = QStringLiteral("/sys/class/power_supply");
    QString platform; // empty: per object; "pps" or "desktop" forces one
    QString watchLink; // empty or "auto": the Pebble daemon when on the bus; "talk2watch" or "cobble" forces one

    static Config fromEnvironment();

    // Without GLIMMORA_CALENDAR: the first that exists of our own folder
    // ($XDG_DATA_HOME/glimmora/calendar), Evolution's local calendar file,
    // and the first collection of a vdirsyncer folder (~/.calendars/NAME/,
    // one .ics file per event). Sets calendarPath and calendarChoice; keeps
    // them when none exists.
    void findCalendar(const QString &home, const QString &dataHome);

    // The process-wide values, read from the environment on first use.
    static const Config &current();

    // A path below the PPS root, e.g. "services/pim/notifybar".
    QString ppsPath(const QString &object) const;
};
