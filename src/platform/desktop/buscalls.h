#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Short blocking calls for the moment a desktop source starts; later
// changes arrive as signals. Each waits at most kStartupCallTimeoutMs.
namespace BusCalls {

// The reply, or an error message when the call failed or timed out.
QDBusMessage call(const QDBusConnection &bus, const QString &service, const QString &path,
                  const QString &interface, const QString &method, const QVariantList &args = {});

// A property's value, unwrapped from its variant; invalid on any failure.
QVariant property(const QDBusConnection &bus, const QString &service, const QString &path,
                  const QString &interface, const QString &name);

// Every property of an interface; empty on any failure.
QVariantMap allProperties(const QDBusConnection &bus, const QString &service, const QString &path,
                          const QString &interface);

// Subscribes `receiver`'s slot onPropertiesChanged(QString,QVariantMap,QStringList).
bool watchProperties(QDBusConnection bus, const QString &service, const QString &path, QObject *receiver);

} // namespace BusCalls
