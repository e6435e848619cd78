#pragma once

#include "common/config.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class QGeoPositionInfo;
class QGeoPositionInfoSource;
class QTimer;
class ReverseGeocoder;

// Position of the device (GPS mode) or the place the user chose (place
// mode), published as "latitude,longitude" for the weather, with the city
// found for a device position.
class GPS : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int accuracy READ accuracy WRITE setAccuracy NOTIFY accuracyChanged)
    Q_PROPERTY(bool isSearching READ isSearching WRITE setIsSearching NOTIFY isSearchingChanged)
public:
    static constexpr int kCycleMs = 20 * 60 * 1000;
    static constexpr int kResponseTimeMs = 30 * 1000;
    static constexpr int kUpdateIntervalMs = 2000;

    // Takes ownership of the source and the geocoder; either may be null.
    explicit GPS(QGeoPositionInfoSource *source = nullptr, ReverseGeocoder *geocoder = nullptr);

    // The position source that the configuration names: Qt Positioning's
    // default source, an NMEA file or device ("nmea:<path>"), or none.
    static QGeoPositionInfoSource *positionSourceFor(const Config &config);
    // "%g" with six significant digits, whatever the locale.
    static QString coordinateText(double degrees);

    bool useGps = true;

    int accuracy() const { return m_accuracy; }
    void setAccuracy(int accuracy);
    bool isSearching() const { return m_isSearching; }
    void setIsSearching(bool searching);
    QString placeSelected() const { return gpsData; }
    bool isTimerActive() const;
    QDateTime lastRequestTime;

    Q_INVOKABLE void refresh();
    void setGpsData(const QString &placeData);
    void checkIfLocationServiceIsOn();
    bool locationServicesEnabled() const;

signals:
    void newGpsData(const QString &position);
    void newGpsCity(const QString &city);
    void accuracyChanged();
    void isSearchingChanged();

public slots:
    void getNewGpsPosition();
    void onDeviceActiveChanged(bool deviceActive);

private slots:
    void positionUpdated(const QGeoPositionInfo &pos);
    void onGpsUpdateTimeout();
    void onCityFound(const QString &city, const QString &state);

private:
    void publish(const QString &latitude, const QString &longitude);

    QGeoPositionInfoSource *source = nullptr;
    ReverseGeocoder *geocoder = nullptr;
    QTimer *timer;
    QTimer *responseTimer;
    bool minAccuracyReached = false;
    bool maxAccuracyReached = false;
    int m_accuracy = 100000;
    bool m_isSearching = false;
    QString gpsData;
};
