#include "weather.h"

#include "common/logging.h"
#include "platform/packageinfo.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <cmath>
#include <optional>

namespace {

// A number, or a text holding one; anything else is no number.
std::optional<double> numberOf(const QVariant &value)
{
    bool ok = false;
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: number = value.toDouble(&ok); break;
    case QMetaType::QString: number = value.toString().trimmed().toDouble(&ok); break;
    default: return std::nullopt;
    }
    // Beyond this no temperature is meant, and the int conversion would fail.
    if (!ok || !std::isfinite(number) || std::fabs(number) > 1e6)
        return std::nullopt;
    return number;
}

int roundHalfUp(double value)
{
    return int(std::floor(value + 0.5));
}

QString translated(const QString &text)
{
    return QCoreApplication::translate("Weather", text.toUtf8().constData());
}

QByteArray encoded(const QString &text, const QByteArray &keep = QByteArray())
{
    return QUrl::toPercentEncoding(text, keep);
}

QUrl withQuery(const QString &base, const QString &path, const QByteArray &query)
{
    QUrl url(base);
    url.setPath(path, QUrl::StrictMode);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

} // namespace

Weather::Weather(QObject *, const Config &config)
    : QObject(nullptr), networkAccessManager(new QNetworkAccessManager(this)), config(config)
{
    // A weather reply is never worth following to another host.
    networkAccessManager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_summary = tr("Updating Weather");
    emit iconChanged();
    emit summaryChanged();
    emit degreeChanged();
}

void Weather::setGpsInfo(const QString &gpsInfo)
{
    m_gpsInfo = gpsInfo;
    emit gpsInfoChanged();
}

void Weather::setGpsCity(const QString &gpsCity)
{
    m_gpsCity = gpsCity;
    emit gpsCityChanged();
}

void Weather::setIcon(const QString &icon)
{
    m_icon = icon;
    emit iconChanged();
}

void Weather::setSummary(const QString &summary)
{
    m_summary = summary;
    emit summaryChanged();
}

void Weather::setDegree(int degree)
{
    m_degree = degree;
    emit degreeChanged();
}

void Weather::setWeatherAlert(bool alert)
{
    if (alert == m_weatherAlert)
        return;
    m_weatherAlert = alert;
    emit weatherAlertChanged();
}

void Weather::setShowWeather(const bool &show)
{
    m_showWeather = show;
    m_lastReply.clear();
    if (show)
        swipeLeft();
}

void Weather::setWeatherService(const int &service)
{
    m_weatherService = service;
    m_lastReply.clear();
    swipeLeft();
}

void Weather::swipeLeft()
{
    setSummary(tr("Updating Weather"));
    setDegree(1000);
    setWeatherAlert(false);
    getWeather(m_weatherService);
}

void Weather::onGpsReady(const QString &gpsData)
{
    qCDebug(lcWeather) << "Weather::onGpsReady()";
    setGpsInfo(gpsData);
    m_lastReply.clear();
    if (m_showWeather && m_weatherService != Yahoo)
        getWeather(m_weatherService);
}

void Weather::onGpsCityReady(const QString &city)
{
    qCDebug(lcWeather) << "Weather::onGpsCityReady()";
    setGpsCity(city);
    if (m_showWeather && m_weatherService == Yahoo)
        getWeather(m_weatherService);
}

void Weather::forceRefresh()
{
    m_lastReply.clear();
    if (m_showWeather && m_weatherService != Yahoo)
        getWeather(m_weatherService);
}

// ---- requests ----------------------------------------------------------------

QString Weather::darkSkyKey() const
{
    // Installations are spread over the two keys, each always on the same.
    return PackageInfo::installId().contains(QLatin1Char('1')) ? config.darkSkyKeyB : config.darkSkyKeyA;
}

QString Weather::yqlStatement() const
{
    QString literal = m_gpsInfo;
    literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    literal.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QStringLiteral("select * from weather.forecast where woeid in "
                          "(select woeid from geo.placefinder where text=\"%1\" and gflags=\"R\")")
        .arg(literal);
}

QUrl Weather::requestUrl(int weatherService) const
{
    switch (weatherService) {
    case OpenWeatherMap: {
        const QStringList parts = m_gpsInfo.split(QLatin1Char(','));
        if (parts.size() != 2)
            return QUrl();
        return withQuery(config.openWeatherMapUrl, QStringLiteral("/data/2.5/weather"),
                         "lat=" + encoded(parts.at(0)) + "&lon=" + encoded(parts.at(1)) + "&units=metric&APPID="
                             + encoded(config.openWeatherMapAppId));
    }
    case Yahoo: {
        const QUrl url = withQuery(config.yahooUrl, QStringLiteral("/v1/public/yql"),
                                   "q=" + encoded(yqlStatement()) + "&format=json");
        qCDebug(lcWeather) << "url:" << url.toString();
        return url;
    }
    case DarkSky: {
        QUrl url(config.darkSkyUrl);
        url.setPath(QStringLiteral("/forecast/") + QString::fromLatin1(encoded(darkSkyKey())) + QLatin1Char('/')
                        + QString::fromLatin1(encoded(m_gpsInfo, ",")),
                    QUrl::StrictMode);
        url.setQuery(QStringLiteral("units=si&exclude=daily,minutely,hourly,alerts,flags"), QUrl::StrictMode);
        return url;
    }
    default:
        return QUrl();
    }
}

QString Weather::withoutKeys(const QUrl &url) const
{
    QString text = url.toString(QUrl::FullyEncoded);
    for (const QString &key : {config.openWeatherMapAppId, config.darkSkyKeyA, config.darkSkyKeyB})
        if (!key.isEmpty())
            text.replace(QString::fromLatin1(encoded(key)), QStringLiteral("<key>"));
    return text;
}

void Weather::getWeather(int weatherService)
{
    qCDebug(lcWeather) << "Weather::getWeather()";
    if (m_gpsInfo.isEmpty())
        return;
    if (!m_lastReply.isEmpty() && m_lastReplyTime.secsTo(now()) <= 59) {
        qCDebug(lcWeather) << "Too many weather requests, return";
        return;
    }
    QNetworkRequest request(requestUrl(weatherService));
    request.setTransferTimeout(transferTimeoutMs);
    // Keys stay out of the log.
    qCDebug(lcWeather) << "Weather url:" << withoutKeys(request.url());
    QNetworkReply *reply = networkAccessManager->get(request);
    connect(reply, &QNetworkReply::finished, this, &Weather::onReadWeather);
    // A reply that grows past the cap is cut off instead of read whole.
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kMaxReplyBytes) {
            qCInfo(lcWeather) << "Weather reply larger than" << kMaxReplyBytes << "bytes; dropping it";
            reply->abort();
        }
    });
}

// ---- replies -----------------------------------------------------------------

int Weather::providerOf(const QUrl &requested) const
{
    const QString text = requested.toString();
    const auto answeredBy = [&text](const QString &address) {
        const QString host = QUrl(address).host();
        return !host.isEmpty() && text.contains(host);
    };
    if (answeredBy(config.yahooUrl))
        return Yahoo;
    if (answeredBy(config.darkSkyUrl))
        return DarkSky;
    if (answeredBy(config.openWeatherMapUrl))
        return OpenWeatherMap;
    return UnknownService;
}

void Weather::onReadWeather()
{
    qCDebug(lcWeather) << "Weather::onReadWeather()";
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    qCDebug(lcWeather) << "1";
    if (reply->error() != QNetworkReply::NoError) {
        qCInfo(lcWeather) << "Weather request failed:" << int(reply->error()) << reply->errorString();
        return;
    }
    qCDebug(lcWeather) << "2";
    const qint64 available = reply->bytesAvailable();
    qCDebug(lcWeather) << "3" << available;
    if (available > 0) {
        qCDebug(lcWeather) << "4";
        readReply(reply->read(kMaxReplyBytes));
    }
    setNewWeatherValues(providerOf(reply->request().url()));
}

void Weather::readReply(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qCInfo(lcWeather) << "The weather reply is no JSON object";
    m_lastReply = doc.object().toVariantMap();
    qCDebug(lcWeather) << "6" << m_lastReply;
    m_lastReplyTime = now();
}

void Weather::setNewWeatherValues(int weatherService)
{
    QString icon;
    QString summary;
    bool hasSummary = false;
    std::optional<double> celsius;

    switch (weatherService) {
    case Yahoo: {
        const QVariantMap condition = m_lastReply.value(QStringLiteral("query")).toMap()
                                          .value(QStringLiteral("results")).toMap()
                                          .value(QStringLiteral("channel")).toMap()
                                          .value(QStringLiteral("item")).toMap()
                                          .value(QStringLiteral("condition")).toMap();
        icon = condition.value(QStringLiteral("code")).toString();
        if (const auto f = numberOf(condition.value(QStringLiteral("temp"))))
            celsius = (*f - 32) / 1.8;
        break;
    }
    case DarkSky: {
        const QVariantMap currently = m_lastReply.value(QStringLiteral("currently")).toMap();
        icon = currently.value(QStringLiteral("icon")).toString();
        summary = translated(currently.value(QStringLiteral("summary")).toString());
        hasSummary = true;
        celsius = numberOf(currently.value(QStringLiteral("temperature")));
        break;
    }
    case OpenWeatherMap: {
        const QVariantList list = m_lastReply.value(QStringLiteral("weather")).toList();
        if (list.isEmpty())
            return;
        const QVariantMap w = list.first().toMap();
        icon = w.value(QStringLiteral("icon")).toString();
        summary = translated(w.value(QStringLiteral("description")).toString());
        hasSummary = true;
        celsius = numberOf(m_lastReply.value(QStringLiteral("main")).toMap().value(QStringLiteral("temp")));
        break;
    }
    default:
        storeUnavailable();
        return;
    }

    // A reply without a condition code or a temperature says nothing about
    // the weather: keep what is shown rather than a made-up 0 degrees.
    if (icon.isEmpty() || !celsius) {
        qCInfo(lcWeather) << "The weather reply lacks its icon or temperature; keeping the shown weather";
        return;
    }
    setIcon(icon);
    if (hasSummary)
        setSummary(summary);
    setDegree(roundHalfUp(*celsius));
    qCDebug(lcWeather) << "Icon:" << m_icon << "Degree:" << m_degree;
}

void Weather::storeUnavailable()
{
    setIcon(QString());
    setSummary(tr("Weather unavailable"));
    setDegree(1000);
    setWeatherAlert(false);
    m_lastReply.clear();
}
