#include "logindsession.h"

#include "buscalls.h"
#include "common/logging.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QProcessEnvironment>

#include <unistd.h>

namespace {
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kUser = QStringLiteral("org.freedesktop.login1.User");

QString pathOf(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().first().value<QDBusObjectPath>().path();
}

// The object path out of logind's (so) pairs; "/" means none.
QString pairPath(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>())
        return QString();
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString id;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> id >> path;
    argument.endStructure();
    return path.path() == QLatin1String("/") ? QString() : path.path();
}
} // namespace

LogindSession::LogindSession(QObject *parent)
    : QObject(parent)
{
}

QString LogindSession::findSession() const
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    const QString sessionId = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_SESSION_ID"));
    if (!sessionId.isEmpty()) {
        const QString path = pathOf(BusCalls::call(bus, kLogind, kManagerPath, kManager, QStringLiteral("GetSession"), {sessionId}));
        if (!path.isEmpty())
            return path;
    }
    const QString user = pathOf(BusCalls::call(bus, kLogind, kManagerPath, kManager, QStringLiteral("GetUser"),
                                               {uint(::getuid())}));
    if (!user.isEmpty()) {
        const QString display = pairPath(BusCalls::property(bus, kLogind, user, kUser, QStringLiteral("Display")));
        if (!display.isEmpty())
            return display;
    }
    return pathOf(BusCalls::call(bus, kLogind, kManagerPath, kManager, QStringLiteral("GetSessionByPID"),
                                 {uint(::getpid())}));
}

bool LogindSession::start()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kLogind))
        return false;
    m_path = findSession();
    if (m_path.isEmpty())
        return false;
    const QVariant locked = BusCalls::property(bus, kLogind, m_path, kSession, QStringLiteral("LockedHint"));
    if (locked.typeId() != QMetaType::Bool) {
        qCInfo(lcPlatform).noquote() << "The logind session" << m_path << "has no LockedHint";
        m_path.clear();
        return false;
    }
    m_locked = locked.toBool();
    BusCalls::watchProperties(bus, kLogind, m_path, this);
    return true;
}

void LogindSession::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                        const QStringList &invalidated)
{
    if (interface != kSession)
        return;
    const QVariant locked = changed.value(QStringLiteral("LockedHint"));
    if (locked.typeId() == QMetaType::Bool)
        setLocked(locked.toBool());
    else if (invalidated.contains(QStringLiteral("LockedHint")))
        setLocked(BusCalls::property(QDBusConnection::systemBus(), kLogind, m_path, kSession,
                                     QStringLiteral("LockedHint")).toBool());
}

void LogindSession::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    emit lockedChanged(locked);
}
