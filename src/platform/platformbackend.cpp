/*
 * Maps the backend setting's text to a PlatformBackend, and tells whether a bus name can be
 * reached.
 */
#include "platformbackend.h"

#include "common/logging.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

PlatformBackend platformBackendFromText(const QString &text)
{
    if (text.isEmpty())
        return PlatformBackend::Auto;
    if (text == QLatin1String("pps"))
        return PlatformBackend::Pps;
    if (text == QLatin1String("desktop"))
        return PlatformBackend::Desktop;
    // Unknown text is warned about only once per process and means Auto.
    static bool warned = false;
    if (!warned) {
        warned = true;
        qCWarning(lcPlatform).noquote() << "GLIMMORA_PLATFORM is" << text
                                        << "- expected pps or desktop; choosing per object";
    }
    return PlatformBackend::Auto;
}

bool busCanServe(const QDBusConnection &bus, const QString &name)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(name))
        return true;
    // A name the bus can start on demand counts too; a failed query counts as not served.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}
