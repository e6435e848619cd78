#include "weather.h"

Weather::Weather(QObject *)
    : QObject(nullptr)
{
}

void Weather::setShowWeather(const bool &show)
{
    m_showWeather = show;
}

void Weather::setWeatherService(const int &service)
{
    m_weatherService = service;
}

void Weather::onGpsReady(const QString &)
{
}

void Weather::onGpsCityReady(const QString &)
{
}
