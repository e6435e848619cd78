#pragma once

#include "common/config.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Current weather for the position or place that the position component
// reports, from one of four web services.
class Weather : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString gpsInfo READ gpsInfo WRITE setGpsInfo NOTIFY gpsInfoChanged)
    Q_PROPERTY(QString gpsCity READ gpsCity WRITE setGpsCity NOTIFY gpsCityChanged)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString summary READ summary WRITE setSummary NOTIFY summaryChanged)
    Q_PROPERTY(int degree READ degree WRITE setDegree NOTIFY degreeChanged)
    Q_PROPERTY(bool weatherAlert READ weatherAlert WRITE setWeatherAlert NOTIFY weatherAlertChanged)
public:
    // 3 is what a reply from no known service counts as.
    enum WeatherService { OpenWeatherMap = 0, Yahoo = 1, DarkSky = 2, UnknownService = 3, OpenMeteo = 4 };
    Q_ENUM(WeatherService)

    // Replies larger than this are not read.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    // A server that does not answer within this time counts as failed.
    static constexpr int kTransferTimeoutMs = 30 * 1000;

    explicit Weather(QObject *parent = nullptr, const Config &config = Config::current());

    QString gpsInfo() const { return m_gpsInfo; }
    QString gpsCity() const { return m_gpsCity; }
    QString icon() const { return m_icon; }
    QString summary() const { return m_summary; }
    int degree() const { return m_degree; }
    bool weatherAlert() const { return m_weatherAlert; }
    bool showWeather() const { return m_showWeather; }
    int weatherService() const { return m_weatherService; }
    QVariantMap lastReply() const { return m_lastReply; }
    QDateTime lastReplyTime() const { return m_lastReplyTime; }

    // Writing any of these emits its signal, changed or not; weatherAlert
    // only on a change.
    void setGpsInfo(const QString &gpsInfo);
    void setGpsCity(const QString &gpsCity);
    void setIcon(const QString &icon);
    void setSummary(const QString &summary);
    void setDegree(int degree);
    void setWeatherAlert(bool alert);

    void setShowWeather(const bool &show);
    void setWeatherService(const int &service);
    Q_INVOKABLE void swipeLeft();
    void forceRefresh();
    Q_INVOKABLE void getWeather(int weatherService);
    Q_INVOKABLE void setNewWeatherValues(int weatherService);
    // Takes a reply body as the last reply; setNewWeatherValues reads it.
    void readReply(const QByteArray &body);
    // Reads an Open-Meteo place search for a place text: the coordinates of
    // the match, which later requests for the same text use; false when no
    // place matches.
    bool readPlaceSearch(const QString &place, const QByteArray &body);

    // The address a request for the provider goes to ("" when none can be
    // built from the position text).
    QUrl requestUrl(int weatherService) const;

    // The clock of the rate limit; tests move it.
    std::function<QDateTime()> now = &QDateTime::currentDateTime;
    // How long a silent server may keep a request; tests shorten it.
    int transferTimeoutMs = kTransferTimeoutMs;

signals:
    void gpsInfoChanged();
    void gpsCityChanged();
    void iconChanged();
    void summaryChanged();
    void degreeChanged();
    void weatherAlertChanged();

public slots:
    void onGpsReady(const QString &gpsData);
    void onGpsCityReady(const QString &city);

private slots:
    void onReadWeather();

private:
    // What a reply answers: a provider, or Open-Meteo's place search.
    static constexpr int kPlaceSearch = -1;

    int providerOf(const QUrl &requested) const;
    QUrl openMeteoUrl() const;
    void onPlaceSearchReply(QNetworkReply *reply);
    bool checkKey(int weatherService);
    void reportOnce(const QString &problem, const QString &text);
    QString darkSkyKey() const;
    QString yqlStatement() const;
    // The address as the log may show it: no query, no key, no position.
    static QString loggable(const QUrl &url, int provider);
    static QString requestKey(int provider, const QString &place);
    bool heldBack(int kind);
    static constexpr int kMaxRememberedRequests = 256;
    void storeUnavailable();

    QNetworkAccessManager *networkAccessManager;
    Config config;
    QString m_gpsInfo;
    QString m_gpsCity;
    QString m_icon;
    QString m_summary;
    int m_degree = 1000;
    bool m_weatherAlert = false;
    bool m_showWeather = true;
    int m_weatherService = Yahoo;
    QVariantMap m_lastReply;
    QDateTime m_lastReplyTime;
    // One request a minute per provider and place: when each was last
    // asked for, and the reply it got (shown again while held back).
    QHash<QString, QDateTime> m_lastRequest;
    QHash<QString, QVariantMap> m_replyFor;
    QHash<int, QPointer<QNetworkReply>> m_inFlight; // per provider
    QHash<QString, QPair<double, double>> m_placeCoordinates; // place text -> latitude, longitude
    QString m_lastProblem; // a failure is logged once until another one comes
    QSet<int> m_missingKeys; // providers whose missing key was named
};
