#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Turns a coordinate into a city and a state or region through a
// Nominatim-compatible service (GET <address>/reverse?format=jsonv2&...).
class ReverseGeocoder : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxReplyBytes = 256 * 1024;
    static constexpr int kTransferTimeoutMs = 30 * 1000;

    explicit ReverseGeocoder(const QString &serviceAddress, QObject *parent = nullptr);

    bool isAvailable() const { return !m_address.isEmpty(); }
    // One request; its answer arrives as found() or failed().
    void reverseGeocode(double latitude, double longitude);

signals:
    void found(const QString &city, const QString &state);
    void failed(const QString &reason);

private:
    QString m_address;
    QNetworkAccessManager *m_network;
};
