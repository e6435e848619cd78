#pragma once

#include <QObject>
#include <QString>

// Current weather for the position or place that the position component
// reports. Requests and replies arrive with the weather provider work.
class Weather : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(int degree READ degree WRITE setDegree NOTIFY degreeChanged)
public:
    explicit Weather(QObject *parent = nullptr);

    QString icon() const { return m_icon; }
    int degree() const { return m_degree; }
    void setIcon(const QString &icon);
    void setDegree(int degree);
    bool showWeather() const { return m_showWeather; }
    int weatherService() const { return m_weatherService; }

    void setShowWeather(const bool &show);
    void setWeatherService(const int &service);

signals:
    void iconChanged();
    void degreeChanged();

public slots:
    void onGpsReady(const QString &gpsData);
    void onGpsCityReady(const QString &city);

private:
    QString m_icon;
    int m_degree = 1000;
    bool m_showWeather = true;
    int m_weatherService = 1;
};
