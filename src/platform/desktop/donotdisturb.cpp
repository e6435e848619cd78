#include "donotdisturb.h"

#include "buscalls.h"
#include "common/logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace {
const QString kServer = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInhibited = QStringLiteral("Inhibited");
} // namespace

DoNotDisturb::DoNotDisturb(QObject *parent)
    : QObject(parent)
{
}

bool DoNotDisturb::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    m_watcher = new QDBusServiceWatcher(kServer, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (query())
            qCInfo(lcPlatform) << "Bedside mode: the notification server's do-not-disturb state";
    });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setOn(false); });
    BusCalls::watchProperties(bus, kServer, kPath, this);
    // Asking a server that is not running would start it.
    return bus.interface()->isServiceRegistered(kServer) && query();
}

bool DoNotDisturb::query()
{
    const QVariant inhibited = BusCalls::property(QDBusConnection::sessionBus(), kServer, kPath, kServer, kInhibited);
    if (inhibited.typeId() != QMetaType::Bool)
        return false;
    setOn(inhibited.toBool());
    return true;
}

void DoNotDisturb::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                       const QStringList &invalidated)
{
    if (interface != kServer)
        return;
    const QVariant inhibited = changed.value(kInhibited);
    if (inhibited.typeId() == QMetaType::Bool)
        setOn(inhibited.toBool());
    else if (invalidated.contains(kInhibited))
        query();
}

void DoNotDisturb::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    emit stateChanged(on);
}
