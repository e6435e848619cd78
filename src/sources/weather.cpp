/*
 * Fetches the current weather for the place in m_gpsInfo from one of several providers and turns
 * each reply into an icon code, a summary where the provider gives one, and a whole-degree Celsius
 * temperature. getWeather builds the provider's URL, skips requests made too soon, sends the GET
 * and records it per provider kind and place. onReadWeather classifies each reply by its URL; for
 * a forecast it stores the parsed body in m_lastReply and hands it to setNewWeatherValues. For
 * Open-Meteo a place name is first resolved by a place search whose coordinates go into
 * m_placeCoordinates, after which onPlaceSearchReply may ask for the forecast. Replies are cached
 * per provider and place in m_replyFor, and a request for the same provider and place within 60
 * seconds reuses that cache instead of the network.
 */
#include "weather.h"

#include "common/logging.h"
#include "platform/packageinfo.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <cmath>
#include <optional>

namespace {

// A number, or a text holding one; anything else is no number.
std::optional<double> numberOf(const QVariant &value)
{
    bool ok = false;
    double number = 0;
    // Booleans and every other type give no number, so a JSON true is never read as 1.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: number = value.toDouble(&ok); break;
    // Text is read in the C locale after trimming: " 21.5 " gives 21.5, while "21,5" and "abc"
    // give none.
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
    // Halves go up, also below zero: 2.5 gives 3, -2.5 gives -2 and -2.6 gives -3.
    return int(std::floor(value + 0.5));
}

QString translated(const QString &text)
{
    // Looked up under the "Weather" context; with no translation loaded the text comes back as it
    // was.
    return QCoreApplication::translate("Weather", text.toUtf8().constData());
}

QByteArray encoded(const QString &text, const QByteArray &keep = QByteArray())
{
    // Everything but the unreserved characters and those in keep is percent-encoded; DarkSky keeps
    // ',' so its position stays one path segment like "48.85,2.35".
    return QUrl::toPercentEncoding(text, keep);
}

// A position text: latitude and longitude, nothing else.
std::optional<QPair<double, double>> coordinatesOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool latOk = false;
    bool lonOk = false;
    const double lat = parts.at(0).trimmed().toDouble(&latOk);
    const double lon = parts.at(1).trimmed().toDouble(&lonOk);
    // Written as !(x <= limit) so that NaN fails too. "48.85, 2.35" passes; "Paris, FR" fails on
    // its second part and leads to a place search.
    if (!latOk || !lonOk || !(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 180))
        return std::nullopt;
    return QPair<double, double>(lat, lon);
}

int defaultPort(const QUrl &url)
{
    // Lets an https address without a port match one written with 443, and any other scheme match
    // 80.
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

// Scheme, host and port: two services on one host differ by their ports.
bool sameOrigin(const QUrl &requested, const QString &address)
{
    const QUrl service(address);
    // A configured address without a host matches no request, so an unset service address claims
    // nothing.
    return !service.host().isEmpty() && requested.scheme() == service.scheme() && requested.host() == service.host()
           && requested.port(defaultPort(requested)) == service.port(defaultPort(service));
}

// Whether an Open-Meteo search result lies in the country or region named.
bool agrees(const QJsonObject &result, const QString &region)
{
    // Compared case-insensitively, so "texas" agrees with an admin1 of "Texas" and "us" with a
    // country_code of "US".
    for (const char *key : {"country", "country_code", "admin1", "admin2", "admin3", "admin4"}) {
        if (result.value(QLatin1String(key)).toString().compare(region, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Places looked up in one run are few; a flood of different texts must not
// make the table grow without end.
constexpr int kMaxKnownPlaces = 100;

QUrl withQuery(const QString &base, const QString &path, const QByteArray &query)
{
    QUrl url(base);
    // setPath replaces the base's own path, unlike ReverseGeocoder, which appends to it;
    // StrictMode takes the already percent-encoded query as written, and the Latin-1 conversion
    // loses nothing since that encoding leaves only ASCII.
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
    // Clearing the last reply lifts the 59-second guard in getWeather, so the swipe below really
    // asks again.
    m_lastReply.clear();
    if (show)
        swipeLeft();
}

void Weather::setWeatherService(const int &service)
{
    m_weatherService = service;
    // The same here: the request for the new service must not be stopped by the old service's
    // reply.
    m_lastReply.clear();
    swipeLeft();
}

void Weather::swipeLeft()
{
    setSummary(tr("Updating Weather"));
    // Shows the same 1000 that storeUnavailable sets until a reply brings a temperature.
    setDegree(1000);
    setWeatherAlert(false);
    getWeather(m_weatherService);
}

void Weather::onGpsReady(const QString &gpsData)
{
    qCDebug(lcWeather) << "Weather::onGpsReady()";
    setGpsInfo(gpsData);
    m_lastReply.clear();
    // Positions drive every service but Yahoo, whose request waits for onGpsCityReady.
    if (m_showWeather && m_weatherService != Yahoo)
        getWeather(m_weatherService);
}

void Weather::onGpsCityReady(const QString &city)
{
    qCDebug(lcWeather) << "Weather::onGpsCityReady()";
    setGpsCity(city);
    // The Yahoo statement is still built from m_gpsInfo, not from the city stored here.
    if (m_showWeather && m_weatherService == Yahoo)
        getWeather(m_weatherService);
}

void Weather::forceRefresh()
{
    m_lastReply.clear();
    // This lifts only the 59-second guard; heldBack still stops a request for the same provider
    // and place within a minute.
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
    // Backslashes go first, so those added before quotes are not doubled again: a"b\c becomes
    // a\"b\\c.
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
        // Anything but exactly one comma gives an empty URL; the parts are sent untrimmed, so a
        // space is encoded as %20.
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
        // The key and the position both sit in the path, which is why loggable hides it for this
        // provider.
        url.setPath(QStringLiteral("/forecast/") + QString::fromLatin1(encoded(darkSkyKey())) + QLatin1Char('/')
                        + QString::fromLatin1(encoded(m_gpsInfo, ",")),
                    QUrl::StrictMode);
        url.setQuery(QStringLiteral("units=si&exclude=daily,minutely,hourly,alerts,flags"), QUrl::StrictMode);
        return url;
    }
    case OpenMeteo:
        return openMeteoUrl();
    default:
        return QUrl();
    }
}

QUrl Weather::openMeteoUrl() const
{
    QPair<double, double> at;
    // Coordinates are used as given, a name found before uses its stored coordinates, and any
    // other text gets a place search first.
    if (const auto position = coordinatesOf(m_gpsInfo)) {
        at = *position;
    } else if (const auto known = m_placeCoordinates.constFind(m_gpsInfo); known != m_placeCoordinates.cend()) {
        at = *known;
    } else {
        // A place name: find it first. The name is the text's first part.
        const QString name = m_gpsInfo.section(QLatin1Char(','), 0, 0).trimmed();
        // A text that starts with a comma has no name and yields no URL.
        if (name.isEmpty())
            return QUrl();
        return withQuery(config.openMeteoGeocodingUrl, QStringLiteral("/v1/search"),
                         "name=" + encoded(name) + "&count=10&language=en&format=json");
    }
    // Four decimals: 48.858844 is sent as 48.8588.
    return withQuery(config.openMeteoUrl, QStringLiteral("/v1/forecast"),
                     "latitude=" + QByteArray::number(at.first, 'f', 4) + "&longitude="
                         + QByteArray::number(at.second, 'f', 4) + "&current=temperature_2m,weather_code,is_day");
}

void Weather::reportOnce(const QString &problem, const QString &text)
{
    // A problem is logged once until onReadWeather clears m_lastProblem after a successful reply,
    // after which it may be logged again.
    if (problem == m_lastProblem)
        return;
    m_lastProblem = problem;
    qCWarning(lcWeather).noquote() << text;
}

bool Weather::checkKey(int weatherService)
{
    // The keys come from the environment at start-up: a missing one stays
    // missing, so it is named once per run, and nothing is sent without it.
    QString missing;
    if (weatherService == OpenWeatherMap && config.openWeatherMapAppId.isEmpty())
        missing = QStringLiteral("OpenWeatherMap needs an API key: set GLIMMORA_OPENWEATHERMAP_APPID");
    else if (weatherService == DarkSky && darkSkyKey().isEmpty())
        missing = QStringLiteral("Dark Sky needs an API key: set GLIMMORA_DARKSKY_KEY_A and GLIMMORA_DARKSKY_KEY_B"
                                 " (the key of a Dark Sky-compatible service)");
    if (missing.isEmpty())
        return true;
    // m_missingKeys is never emptied, so each service's warning appears once per run.
    if (!m_missingKeys.contains(weatherService)) {
        m_missingKeys.insert(weatherService);
        qCWarning(lcWeather).noquote() << missing + QStringLiteral("; or choose Open-Meteo (weather service 4), "
                                                                   "which needs no key");
    }
    return false;
}

QString Weather::loggable(const QUrl &url, int provider)
{
    // Query, user info and fragment are removed, so the OpenWeatherMap APPID, which travels in the
    // query, never reaches the log.
    QUrl shown = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (provider == DarkSky) // the key and the position are the path
        shown.setPath(QStringLiteral("/forecast/<key>/<position>"));
    return shown.toString();
}

QString Weather::requestKey(int provider, const QString &place)
{
    // The provider's number, a bar and the place text; kPlaceSearch has its own number, so a
    // search and a forecast for one text are kept apart.
    return QString::number(provider) + QLatin1Char('|') + place;
}

bool Weather::heldBack(int kind)
{
    const QDateTime last = m_lastRequest.value(requestKey(kind, m_gpsInfo));
    // A request never made (invalid time) or a clock set back (negative age) lets the new request
    // through.
    const qint64 age = last.isValid() ? last.secsTo(now()) : -1;
    // A request at 10:00:00 holds back one at 10:00:30 but not one at 10:01:00, whose age is 60.
    if (age < 0 || age >= 60)
        return false;
    qCDebug(lcWeather) << "Too many weather requests, return";
    // What the last request for the same place brought stands meanwhile.
    const QVariantMap answered = m_replyFor.value(requestKey(kind, m_gpsInfo));
    // A place search has no weather to show, and with nothing stored the shown weather simply
    // stays.
    if (!answered.isEmpty() && kind != kPlaceSearch) {
        m_lastReply = answered;
        setNewWeatherValues(kind);
    }
    return true;
}

void Weather::getWeather(int weatherService)
{
    qCDebug(lcWeather) << "Weather::getWeather()";
    if (m_gpsInfo.isEmpty())
        return;
    // This guard looks at neither provider nor place: any reply parsed in the last 59 seconds
    // stops every request.
    if (!m_lastReply.isEmpty() && m_lastReplyTime.secsTo(now()) <= 59) {
        qCDebug(lcWeather) << "Too many weather requests, return";
        return;
    }
    const QUrl url = requestUrl(weatherService);
    // The kind follows the URL actually built: an Open-Meteo request may be a place search, kept
    // under kPlaceSearch so that it and the forecast are timed and tracked apart.
    const int kind = url.isEmpty() ? weatherService : providerOf(url);
    if (heldBack(kind) || !checkKey(weatherService))
        return;
    // Both tables are cleared together so they stay in step for heldBack.
    if (m_lastRequest.size() >= kMaxRememberedRequests) {
        m_lastRequest.clear();
        m_replyFor.clear();
    }
    // Recorded before sending, so a repeat within a minute is held back even while this request
    // still runs.
    m_lastRequest.insert(requestKey(kind, m_gpsInfo), now());
    // Only one request per kind runs at a time; the older one is aborted and marked so that
    // onReadWeather drops it without a message.
    if (const QPointer<QNetworkReply> running = m_inFlight.value(kind); running && running->isRunning()) {
        qCDebug(lcWeather) << "A newer weather request replaces the one in flight";
        running->setProperty("superseded", true);
        running->abort();
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    qCDebug(lcWeather) << "Weather url:" << loggable(url, kind);
    QNetworkReply *reply = networkAccessManager->get(request);
    m_inFlight.insert(kind, reply);
    // A place search answers for the text it was made for, whatever the
    // position is by then.
    reply->setProperty("place", m_gpsInfo);
    connect(reply, &QNetworkReply::finished, this, &Weather::onReadWeather);
    // A reply that grows past the cap is cut off instead of read whole.
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kMaxReplyBytes) {
            qCInfo(lcWeather) << "Weather reply larger than" << kMaxReplyBytes << "bytes; dropping it";
            reply->abort();
        }
    });
    // The transfer time-out restarts with every byte; a server that trickles
    // its reply would hold the request for ever without this deadline.
    QTimer::singleShot(transferTimeoutMs, reply, [reply] {
        // With the reply as context the timer dies with the reply, and a reply that already
        // finished is left alone.
        if (!reply->isRunning())
            return;
        // Marked so that onReadWeather logs a give-up rather than a plain failure.
        reply->setProperty("deadline", true);
        reply->abort();
    });
}

// ---- replies -----------------------------------------------------------------

int Weather::providerOf(const QUrl &requested) const
{
    // The two Open-Meteo checks come first and include the path, since search and forecast may
    // share one origin and differ only by path; the other providers match by origin alone, and no
    // match gives UnknownService, which setNewWeatherValues shows as unavailable.
    if (sameOrigin(requested, config.openMeteoGeocodingUrl) && requested.path() == QLatin1String("/v1/search"))
        return kPlaceSearch;
    if (sameOrigin(requested, config.openMeteoUrl) && requested.path() == QLatin1String("/v1/forecast"))
        return OpenMeteo;
    if (sameOrigin(requested, config.yahooUrl))
        return Yahoo;
    if (sameOrigin(requested, config.darkSkyUrl))
        return DarkSky;
    if (sameOrigin(requested, config.openWeatherMapUrl))
        return OpenWeatherMap;
    return UnknownService;
}

void Weather::onReadWeather()
{
    qCDebug(lcWeather) << "Weather::onReadWeather()";
    // The slot reads its reply from sender(); a call from anything that is no reply returns at
    // once.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    qCDebug(lcWeather) << "1";
    const int provider = providerOf(reply->request().url());
    // Removed only if it is still the current entry, since a newer request of the same kind may
    // already have replaced it.
    if (m_inFlight.value(provider) == reply)
        m_inFlight.remove(provider);
    if (reply->error() != QNetworkReply::NoError) {
        if (reply->property("superseded").toBool())
            return;
        if (reply->property("deadline").toBool()) {
            qCInfo(lcWeather).noquote() << "Weather request to" << loggable(reply->request().url(), provider)
                                        << "not answered within" << transferTimeoutMs / 1000.0 << "s; given up";
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A 401 or 403 from a keyed provider means a refused key; it is logged once per provider
        // until a success clears m_lastProblem.
        if ((status == 401 || status == 403) && (provider == OpenWeatherMap || provider == DarkSky)) {
            const QString variable = provider == OpenWeatherMap ? QStringLiteral("GLIMMORA_OPENWEATHERMAP_APPID")
                                                                : QStringLiteral("GLIMMORA_DARKSKY_KEY_A and GLIMMORA_DARKSKY_KEY_B");
            reportOnce(QStringLiteral("key:%1").arg(provider),
                       QStringLiteral("The weather service refused the key (HTTP %1): check %2").arg(status).arg(variable));
        } else {
            // Never errorString(): it holds the whole address, keys and position included.
            qCInfo(lcWeather).noquote() << "Weather request to" << loggable(reply->request().url(), provider)
                                        << "failed: HTTP" << status << "network error" << int(reply->error());
        }
        return;
    }
    // Any success resets the once-only reporting of problems.
    m_lastProblem.clear();
    if (provider == kPlaceSearch) {
        onPlaceSearchReply(reply);
        return;
    }
    qCDebug(lcWeather) << "2";
    const qint64 available = reply->bytesAvailable();
    qCDebug(lcWeather) << "3" << available;
    // With an empty body m_lastReply keeps its earlier content, which is drawn again below.
    if (available > 0) {
        qCDebug(lcWeather) << "4";
        readReply(reply->read(kMaxReplyBytes));
    }
    setNewWeatherValues(provider);
    if (!m_lastReply.isEmpty())
        m_replyFor.insert(requestKey(provider, reply->property("place").toString()), m_lastReply);
}

void Weather::onPlaceSearchReply(QNetworkReply *reply)
{
    const QString place = reply->property("place").toString();
    if (!readPlaceSearch(place, reply->read(kMaxReplyBytes)))
        return;
    // The forecast for the place found, unless the place changed meanwhile.
    if (place == m_gpsInfo && m_showWeather && m_weatherService == OpenMeteo)
        getWeather(OpenMeteo);
}

bool Weather::readPlaceSearch(const QString &place, const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCInfo(lcWeather) << "The place search reply is no JSON object; the weather stays as it was";
        return false;
    }
    const QStringList parts = place.split(QLatin1Char(','));
    const QString name = parts.first().trimmed();
    // "Paris, Texas": the last part names the country or region.
    const QString region = parts.size() > 1 ? parts.last().trimmed() : QString();
    // A text without a comma, or one whose last part repeats the name as in "Paris,Paris", is
    // matched by name alone.
    const bool byRegion = !region.isEmpty() && region.compare(name, Qt::CaseInsensitive) != 0;
    // The first result that agrees and has coordinates in range wins, so the service's order
    // decides among places of the same name.
    for (const QJsonValue &value : doc.object().value(QStringLiteral("results")).toArray()) {
        const QJsonObject result = value.toObject();
        if (byRegion && !agrees(result, region))
            continue;
        const QJsonValue latitude = result.value(QStringLiteral("latitude"));
        const QJsonValue longitude = result.value(QStringLiteral("longitude"));
        // isDouble holds for every JSON number, so text or null coordinates are skipped.
        if (!latitude.isDouble() || !longitude.isDouble() || !(std::fabs(latitude.toDouble()) <= 90)
            || !(std::fabs(longitude.toDouble()) <= 180))
            continue;
        if (m_placeCoordinates.size() >= kMaxKnownPlaces)
            m_placeCoordinates.clear();
        // Stored under the full text, so the next openMeteoUrl for that text finds the
        // coordinates.
        m_placeCoordinates.insert(place, {latitude.toDouble(), longitude.toDouble()});
        qCDebug(lcWeather) << "Place" << place << "is at" << latitude.toDouble() << longitude.toDouble();
        return true;
    }
    qCInfo(lcWeather) << "Open-Meteo knows no place" << place << "- the weather stays as it was";
    return false;
}

void Weather::readReply(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // A body that is no JSON object still replaces m_lastReply, with an empty map, and stamps the
    // time; the empty map lifts the 59-second guard, and setNewWeatherValues then keeps the shown
    // weather.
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
        // Missing levels give empty maps, so a reply of another shape ends with no icon.
        const QVariantMap condition = m_lastReply.value(QStringLiteral("query")).toMap()
                                          .value(QStringLiteral("results")).toMap()
                                          .value(QStringLiteral("channel")).toMap()
                                          .value(QStringLiteral("item")).toMap()
                                          .value(QStringLiteral("condition")).toMap();
        // No summary comes from this provider, so the text left by swipeLeft or an earlier reply
        // stays.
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
        // An empty weather list changes nothing, not even the temperature.
        if (list.isEmpty())
            return;
        const QVariantMap w = list.first().toMap();
        icon = w.value(QStringLiteral("icon")).toString();
        summary = translated(w.value(QStringLiteral("description")).toString());
        hasSummary = true;
        celsius = numberOf(m_lastReply.value(QStringLiteral("main")).toMap().value(QStringLiteral("temp")));
        break;
    }
    case OpenMeteo: {
        // A WMO weather code with the day flag, kept apart from the other
        // vocabularies by its prefix ("wmo:61:d").
        const QVariantMap current = m_lastReply.value(QStringLiteral("current")).toMap();
        const auto code = numberOf(current.value(QStringLiteral("weather_code")));
        // Only whole non-negative codes count: 61 with is_day 0 gives "wmo:61:n", and 61.5 gives
        // no icon. A missing is_day counts as day.
        if (code && *code >= 0 && *code == std::floor(*code)) {
            const bool day = numberOf(current.value(QStringLiteral("is_day"))).value_or(1) != 0;
            icon = QStringLiteral("wmo:%1:%2").arg(int(*code)).arg(day ? QLatin1Char('d') : QLatin1Char('n'));
        }
        celsius = numberOf(current.value(QStringLiteral("temperature_2m")));
        break;
    }
    default:
        // UnknownService and any other value clear the shown weather.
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
    // 21.5 shows as 22 and -0.5 as 0.
    setDegree(roundHalfUp(*celsius));
    qCDebug(lcWeather) << "Icon:" << m_icon << "Degree:" << m_degree;
}

void Weather::storeUnavailable()
{
    setIcon(QString());
    setSummary(tr("Weather unavailable"));
    setDegree(1000);
    setWeatherAlert(false);
    // Clearing the reply lets the next getWeather pass its 59-second guard.
    m_lastReply.clear();
}
