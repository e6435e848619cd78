/*
 * Asks a Nominatim-compatible service for the place at a coordinate and reports the nearest
 * settlement name with its state or region. Each reverseGeocode call sends one separate GET; calls
 * that overlap are not merged, and each finished reply ends in one found or failed signal.
 */
#include "reversegeocoder.h"

#include "common/logging.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

ReverseGeocoder::ReverseGeocoder(const QString &serviceAddress, QObject *parent)
    : QObject(parent), m_address(serviceAddress), m_network(new QNetworkAccessManager(this))
{
    // Redirects are followed only to the same scheme, host and port.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

void ReverseGeocoder::reverseGeocode(double latitude, double longitude)
{
    QUrl url(m_address);
    // The path is appended, so an address whose path is /nominatim asks /nominatim/reverse.
    url.setPath(url.path() + QStringLiteral("/reverse"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    // Seven decimals with a dot as the separator, whatever the locale.
    query.addQueryItem(QStringLiteral("lat"), QString::number(latitude, 'f', 7));
    query.addQueryItem(QStringLiteral("lon"), QString::number(longitude, 'f', 7));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    // Nominatim's usage policy asks every client to name itself.
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Glimmora/%1").arg(QCoreApplication::applicationVersion()));
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        // Aborting makes the reply finish with an error, which then reports failed.
        if (reply->bytesAvailable() > kMaxReplyBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Scheduled first so that every return below frees the reply.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            // errorString() names the whole address, and with it the position.
            emit failed(QStringLiteral("HTTP %1, network error %2")
                            .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                            .arg(int(reply->error())));
            return;
        }
        // At most kMaxReplyBytes is read; a body that is no JSON object gives an empty address and
        // so the "no place" failure.
        const QJsonObject address = QJsonDocument::fromJson(reply->read(kMaxReplyBytes))
                                        .object().value(QStringLiteral("address")).toObject();
        if (address.isEmpty()) {
            emit failed(QStringLiteral("no place at this position"));
            return;
        }
        // The nearest settlement the address names; a place in the open
        // country may have none, and then its state alone stands.
        QString city;
        for (const char *key : {"city", "town", "village", "hamlet", "municipality", "county"}) {
            city = address.value(QLatin1String(key)).toString();
            if (!city.isEmpty())
                break;
        }
        // Both city and state may be empty; found is still emitted then.
        QString state = address.value(QStringLiteral("state")).toString();
        if (state.isEmpty())
            state = address.value(QStringLiteral("region")).toString();
        emit found(city, state);
    });
}
