/*
 * Follows the screen lock through whichever screen saver service is on the session bus, preferring
 * org.freedesktop.ScreenSaver when both are present. follow asks GetActive and, only on a boolean
 * answer, records the service in m_service and subscribes to ActiveChanged. Only one service is
 * followed at a time: a later registration is taken only while m_service is empty, and
 * unregistering the followed one clears it and reports unlocked. setActive alone updates m_active
 * and emits, and only on a real change.
 */
#include "screensaver.h"

#include "buscalls.h"
#include "common/logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace {
const QString kFreedesktop = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kGnome = QStringLiteral("org.gnome.ScreenSaver");

// Both name their object and interface after the service.
QString pathOf(const QString &service)
{
    // For example org.gnome.ScreenSaver becomes /org/gnome/ScreenSaver; the argument itself is
    // left untouched.
    return QLatin1Char('/') + QString(service).replace(QLatin1Char('.'), QLatin1Char('/'));
}
} // namespace

ScreenSaver::ScreenSaver(QObject *parent)
    : QObject(parent)
{
}

bool ScreenSaver::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    m_watcher = new QDBusServiceWatcher(this);
    m_watcher->setConnection(bus);
    m_watcher->setWatchedServices({kFreedesktop, kGnome});
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this](const QString &service) {
        if (m_service.isEmpty() && follow(service))
            qCInfo(lcPlatform).noquote() << "Lock state: the screen saver" << service << "appeared";
    });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &ScreenSaver::onServiceUnregistered);
    for (const QString &service : {kFreedesktop, kGnome}) {
        if (bus.interface()->isServiceRegistered(service) && follow(service))
            return true;
    }
    return false;
}

bool ScreenSaver::follow(const QString &service)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage reply = BusCalls::call(bus, service, pathOf(service), service, QStringLiteral("GetActive"));
    // A service that does not answer, or answers with anything but a boolean first argument, is
    // not followed, so start tries the next one.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).typeId() != QMetaType::Bool)
        return false;
    m_service = service;
    bus.connect(service, pathOf(service), service, QStringLiteral("ActiveChanged"), this, SLOT(onActiveChanged(bool)));
    setActive(reply.arguments().first().toBool());
    return true;
}

void ScreenSaver::onServiceUnregistered(const QString &service)
{
    if (service != m_service)
        return;
    QDBusConnection::sessionBus().disconnect(service, pathOf(service), service, QStringLiteral("ActiveChanged"), this,
                                             SLOT(onActiveChanged(bool)));
    m_service.clear();
    setActive(false);
}

void ScreenSaver::onActiveChanged(bool active)
{
    setActive(active);
}

void ScreenSaver::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged(active);
}
