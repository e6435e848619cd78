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

void Weather::setIcon(const QString &icon)
{
    m_icon = icon;
    emit iconChanged();
}

void Weather::setDegree(int degree)
{
    m_degree = degree;
    emit degreeChanged();
}
