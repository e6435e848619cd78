#include "buscalls.h"

#include "platform/platformbackend.h"

#include <QDBusArgument>
#include <QDBusVariant>

namespace BusCalls {

namespace {
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
}

QDBusMessage call(const QDBusConnection &bus, const QString &service, const QString &path,
                  const QString &interface, const QString &method, const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    return bus.call(message, QDBus::Block, kStartupCallTimeoutMs);
}

QVariant property(const QDBusConnection &bus, const QString &service, const QString &path,
                  const QString &interface, const QString &name)
{
    const QDBusMessage reply = call(bus, service, path, kProperties, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QVariantMap allProperties(const QDBusConnection &bus, const QString &service, const QString &path,
                          const QString &interface)
{
    const QDBusMessage reply = call(bus, service, path, kProperties, QStringLiteral("GetAll"), {interface});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariantMap();
    QVariantMap map;
    reply.arguments().first().value<QDBusArgument>() >> map;
    return map;
}

bool watchProperties(QDBusConnection bus, const QString &service, const QString &path, QObject *receiver)
{
    return bus.connect(service, path, kProperties, QStringLiteral("PropertiesChanged"), receiver,
                       SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

} // namespace BusCalls
