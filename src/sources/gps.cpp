/*
 * Obtains a position from a Qt position source when useGps is true, or from the place text stored
 * by setGpsData otherwise, and publishes it through newGpsData as "latitude,longitude". Every
 * kCycleMs the timer calls getNewGpsPosition, which starts source updates and the single-shot
 * responseTimer. positionUpdated publishes at most one coarse and one fine fix per cycle, and a
 * fine fix, the response time-out or a source time-out error stops the updates. Each published
 * device fix also goes to the ReverseGeocoder, whose answer comes back as newGpsCity. The two
 * reached flags link a cycle's start to its fixes, so getNewGpsPosition resets them before updates
 * begin.
 */
#include "gps.h"

#include "common/logging.h"
#include "platform/invokemanager.h"
#include "platform/notification.h"
#include "reversegeocoder.h"

#include <QFile>
#include <QFileInfo>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QTimer>

#include <cmath>

GPS::GPS(QGeoPositionInfoSource *source, ReverseGeocoder *geocoder)
    : QObject(nullptr), source(source), geocoder(geocoder), timer(new QTimer(this)), responseTimer(new QTimer(this))
{
    qCDebug(lcGps) << "GPS class started";
    setAccuracy(100000);
    timer->setInterval(kCycleMs);
    connect(timer, &QTimer::timeout, this, &GPS::getNewGpsPosition);
    // The timer's first timeout comes one kCycleMs after construction; nothing here asks for a
    // position before that.
    timer->start();

    // Single-shot: each cycle's getNewGpsPosition restarts it, and a fine fix stops it early.
    responseTimer->setSingleShot(true);
    responseTimer->setInterval(kResponseTimeMs);
    connect(responseTimer, &QTimer::timeout, this, &GPS::onGpsUpdateTimeout);
    if (source) {
        // Reparenting makes GPS delete the source, and below the geocoder, with itself.
        source->setParent(this);
        // Connected once; the reached flags keep a fix from being published twice.
        connect(source, &QGeoPositionInfoSource::positionUpdated, this, &GPS::positionUpdated);
        connect(source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
            qCInfo(lcGps) << "Position source error" << error;
            // Only a time-out ends the search; other errors are logged and the updates are left
            // running.
            if (error == QGeoPositionInfoSource::UpdateTimeoutError)
                onGpsUpdateTimeout();
        });
    }
    if (geocoder) {
        geocoder->setParent(this);
        connect(geocoder, &ReverseGeocoder::found, this, &GPS::onCityFound);
        connect(geocoder, &ReverseGeocoder::failed, this,
                [](const QString &reason) { qCInfo(lcGps) << "No city for the position:" << reason; });
    }
}

QGeoPositionInfoSource *GPS::positionSourceFor(const Config &config)
{
    const QString wanted = config.positionSource;
    // "none" turns positioning off, "nmea:" followed by a path reads NMEA sentences, an empty
    // setting asks for the platform default, and any other text gives no source.
    if (wanted == QLatin1String("none"))
        return nullptr;
    if (wanted.startsWith(QLatin1String("nmea:"))) {
        // Drops the five characters of "nmea:", so "nmea:/dev/ttyUSB0" opens /dev/ttyUSB0.
        const QString path = wanted.mid(5);
        auto *device = new QFile(path);
        if (!device->open(QIODevice::ReadOnly)) {
            qCWarning(lcGps).noquote() << "Cannot open the NMEA source" << path << "-" << device->errorString();
            delete device;
            return nullptr;
        }
        // A recorded file is replayed; a device delivers as it goes.
        const auto mode = QFileInfo(path).isFile() ? QNmeaPositionInfoSource::SimulationMode
                                                    : QNmeaPositionInfoSource::RealTimeMode;
        auto *nmea = new QNmeaPositionInfoSource(mode);
        // Parenting the file to the source frees it with the source, which the caller owns.
        device->setParent(nmea);
        nmea->setDevice(device);
        return nmea;
    }
    if (!wanted.isEmpty()) {
        qCWarning(lcGps).noquote() << "Unknown position source" << wanted << "- running without one";
        return nullptr;
    }
    // Null when the platform offers no source, and the caller then gets null as well.
    QGeoPositionInfoSource *found = QGeoPositionInfoSource::createDefaultSource(nullptr);
    if (!found)
        qCInfo(lcGps) << "No position source on this machine; only chosen places give weather";
    return found;
}

QString GPS::coordinateText(double degrees)
{
    // 48.858844 becomes "48.8588" and 2.2943506 becomes "2.29435".
    return QString::number(degrees, 'g', 6);
}

void GPS::setAccuracy(int accuracy)
{
    m_accuracy = accuracy;
    emit accuracyChanged();
}

void GPS::setIsSearching(bool searching)
{
    m_isSearching = searching;
    emit isSearchingChanged();
}

bool GPS::isTimerActive() const
{
    return timer->isActive();
}

bool GPS::locationServicesEnabled() const
{
    // Without a source, or with one that reports no positioning method, the services count as off.
    return source && source->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods;
}

void GPS::refresh()
{
    qCDebug(lcGps) << "GPS::refresh()";
    setIsSearching(true);
    // In place mode the stored place text is sent again at once without touching the source.
    if (useGps)
        getNewGpsPosition();
    else
        emit newGpsData(gpsData);
}

void GPS::getNewGpsPosition()
{
    qCDebug(lcGps) << "getNewGpsPosition()";
    // Stamped before the mode check, so onDeviceActiveChanged measures the cycle in place mode
    // too.
    lastRequestTime = QDateTime::currentDateTime();
    if (!useGps) {
        emit newGpsData(gpsData);
        return;
    }
    // Resetting both flags opens a new cycle in which one coarse and one fine fix may be published
    // again.
    minAccuracyReached = false;
    maxAccuracyReached = false;
    if (!source)
        return;
    if (locationServicesEnabled()) {
        source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
        source->setUpdateInterval(kUpdateIntervalMs);
        source->startUpdates();
        responseTimer->start();
        qCDebug(lcGps) << "source->startUpdates();";
        return;
    }
    // With the location services off, the last stored position, if any, is sent again and the
    // search ends without a new fix.
    if (!gpsData.isEmpty())
        emit newGpsData(gpsData);
    setIsSearching(false);
}

void GPS::positionUpdated(const QGeoPositionInfo &pos)
{
    const QString latitude = coordinateText(pos.coordinate().latitude());
    const QString longitude = coordinateText(pos.coordinate().longitude());
    // A fix without accuracy counts as the best.
    const double a = pos.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                         ? pos.attribute(QGeoPositionInfo::HorizontalAccuracy)
                         : -1.0;
    if (!pos.coordinate().isValid() || std::isnan(a))
        return;
    // Qt gives the horizontal accuracy in metres. Under 3000 is a fine fix and ends the updates;
    // 3000 to under 5000 is a coarse fix, published while updates go on; 5000 or more is dropped.
    // A fix without accuracy has an a of -1, counts as fine and sets accuracy to -1. Fixes of 4200
    // then 1500 are both published; 4200 then 4100 publish only the first.
    if (a < 3000) {
        source->stopUpdates();
        responseTimer->stop();
        if (maxAccuracyReached)
            return;
        qCDebug(lcGps) << "GPS maximum accuracy reached!";
        setAccuracy(int(a));
        setIsSearching(false);
        maxAccuracyReached = true;
        publish(latitude, longitude);
    } else if (a < 5000) {
        if (minAccuracyReached)
            return;
        qCDebug(lcGps) << "GPS minimum accuracy reached!";
        setAccuracy(int(a));
        setIsSearching(false);
        minAccuracyReached = true;
        publish(latitude, longitude);
    }
}

void GPS::publish(const QString &latitude, const QString &longitude)
{
    emit newGpsData(latitude + QLatin1Char(',') + longitude);
    // The geocoder gets the coordinates as rounded by coordinateText, not the raw fix; without a
    // service address no city is asked for.
    if (geocoder && geocoder->isAvailable())
        geocoder->reverseGeocode(latitude.toDouble(), longitude.toDouble());
}

void GPS::onCityFound(const QString &city, const QString &state)
{
    qCDebug(lcGps) << "GPS::readReverseGeocode()";
    // An empty city, which the geocoder sends where the address names no settlement, makes the
    // text start with ", ".
    const QString text = city + QStringLiteral(", ") + state;
    qCDebug(lcGps) << "City:" << text;
    emit newGpsCity(text);
}

void GPS::onGpsUpdateTimeout()
{
    qCDebug(lcGps) << "onGpsUpdateTimeout()";
    if (source)
        source->stopUpdates();
    setIsSearching(false);
}

void GPS::onDeviceActiveChanged(bool deviceActive)
{
    qCDebug(lcGps) << "GPS::onDeviceActiveChanged()" << deviceActive;
    if (!deviceActive)
        return;
    if (!timer->isActive())
        timer->start();
    // A new position is asked for only when an earlier request exists and is more than one cycle
    // old; before the first request nothing is asked.
    if (lastRequestTime.isValid() && lastRequestTime.msecsTo(QDateTime::currentDateTime()) > timer->interval())
        getNewGpsPosition();
}

void GPS::setGpsData(const QString &placeData)
{
    qCDebug(lcGps) << "GPS::setGpsData()" << placeData;
    if (!placeData.isEmpty()) {
        // Only the first and last comma-separated parts are kept: "Paris, Texas, US" becomes
        // "Paris, US", and "Paris" becomes "Paris,Paris", whose region repeats its name.
        const QStringList parts = placeData.split(QLatin1Char(','));
        gpsData = parts.first() + QLatin1Char(',') + parts.last();
    } else if (source) {
        // Passing false accepts a last position from any method, not only from satellites.
        const QGeoCoordinate last = source->lastKnownPosition(false).coordinate();
        // Without a last position there is nothing to store.
        if (last.isValid())
            gpsData = coordinateText(last.latitude()) + QLatin1Char(',') + coordinateText(last.longitude());
    }
    // Emitted on every call, even when gpsData stayed the same or is empty.
    emit newGpsData(gpsData);
}

void GPS::checkIfLocationServiceIsOn()
{
    qCDebug(lcGps) << "GPS::checkIfLocationServiceIsOn()";
    if (locationServicesEnabled())
        return;
    // Opens the location settings through the platform invocation and then shows a notice; nothing
    // here waits for the user to turn the services on.
    InvokeManager invoker(nullptr, QString());
    InvokeRequest request;
    request.setTarget(QStringLiteral("sys.settings.target"));
    request.setAction(QStringLiteral("bb.action.OPEN"));
    request.setMimeType(QStringLiteral("text/html"));
    request.setUri(QStringLiteral("settings://location"));
    invoker.invoke(request);
    auto *dialog = new Notification(this);
    // The notice deletes itself once finished, and GPS as its parent frees any that never finish.
    connect(dialog, &Notification::finished, dialog, &QObject::deleteLater);
    dialog->setBody(tr("Turn Location Services ON to get Weather and Places updated"));
    dialog->notify();
}
