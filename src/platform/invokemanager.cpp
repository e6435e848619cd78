/*
 * Lets other processes on the session bus send invocation commands to this service, and lets this
 * service send them to others. The constructor exports InvokeAdaptor at kObjectPath, then claims
 * the service name without queueing; m_listening is set only when both succeed, and the destructor
 * undoes both only then. An incoming Invoke call goes through the adaptor to deliver, which wraps
 * it in an InvokeRequest and emits invoked. invoke sends a one-way call to another target;
 * queryTargets reports asynchronously, through an InvokeQueryTargetsReply, which candidate names
 * are currently owned on the bus.
 */
#include "invokemanager.h"

#include "common/logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

// The object exported on the bus. Its one slot is the method Invoke; the
// interface name is the service name, fixed at compile time for the
// meta-object, so it is set through Q_CLASSINFO.
class InvokeAdaptor : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.Quorvex.GlimmoraService")
public:
    explicit InvokeAdaptor(InvokeManager *manager)
        : QObject(manager), m_manager(manager) {}

public slots:
    void Invoke(const QString &action, const QByteArray &data)
    {
        // The bus arguments arrive as a string and a byte array, the same pair that invoke sends.
        m_manager->deliver(action, data);
    }

private:
    InvokeManager *m_manager;
};

InvokeManager::InvokeManager(QObject *parent, const QString &serviceName)
    : QObject(parent), m_serviceName(serviceName)
{
    // Registered before any early return, so invoked can travel through queued connections even
    // without a bus.
    qRegisterMetaType<InvokeRequest>();
    if (serviceName.isEmpty())
        return;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcPlatform).noquote()
            << "No D-Bus session bus (" + bus.lastError().message()
                   + "); running without invocation commands";
        return;
    }
    auto *adaptor = new InvokeAdaptor(this);
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), adaptor, QDBusConnection::ExportAllSlots)) {
        qCWarning(lcPlatform) << "Could not export the invocation object on the session bus;"
                              << "running without invocation commands";
        return;
    }
    // Do not queue behind another owner: a second instance must not take
    // the commands meant for the first one later on.
    const auto reply = bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // Withdrawn again so nothing stays registered while m_listening is false, which lets the
        // destructor skip cleanup.
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        qCWarning(lcPlatform).noquote()
            << "The bus name" << serviceName
            << "is taken by another process; running without invocation commands";
        return;
    }
    m_listening = true;
}

InvokeManager::~InvokeManager()
{
    if (m_listening) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        bus.unregisterService(m_serviceName);
    }
}

void InvokeManager::deliver(const QString &action, const QByteArray &data)
{
    InvokeRequest request;
    // The target is this process's own service name, so a receiver sees the request as addressed
    // to it.
    request.setTarget(m_serviceName);
    request.setAction(action);
    request.setData(data);
    emit invoked(request);
}

bool InvokeManager::invoke(const InvokeRequest &request)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcPlatform) << "No session bus for the invocation of" << request.action();
        return false;
    }
    // The target's service name doubles as the interface name, just as the adaptor's class info
    // does for this service.
    QDBusMessage call = QDBusMessage::createMethodCall(
        request.target(), QString::fromLatin1(kObjectPath), request.target(), QString::fromLatin1(kMethod));
    call << request.action() << request.data();
    // Never block: the target may be this very process.
    call.setAutoStartService(false);
    // True only means the message was handed to the bus for sending; no reply is awaited.
    return bus.send(call);
}

InvokeQueryTargetsReply::InvokeQueryTargetsReply(QObject *parent)
    : QObject(parent)
{
}

int InvokeQueryTargetsReply::error() const
{
    return m_error;
}

QStringList InvokeQueryTargetsReply::targets() const
{
    return m_targets;
}

void InvokeQueryTargetsReply::finish(int error, const QStringList &targets)
{
    m_error = error;
    m_targets = targets;
    emit finished();
}

InvokeQueryTargetsReply *InvokeManager::queryTargets(const QStringList &candidates)
{
    auto *reply = new InvokeQueryTargetsReply(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Finished through the event loop, so the caller can still connect to finished after
        // queryTargets returns; error 1 means the names could not be listed.
        QMetaObject::invokeMethod(reply, [reply] { reply->finish(1, QStringList()); }, Qt::QueuedConnection);
        return reply;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    // The watcher is a child of the reply, and the reply a child of the manager, so both go when
    // the manager does.
    QDBusPendingCallWatcher *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), reply);
    connect(watcher, &QDBusPendingCallWatcher::finished, reply, [reply, candidates](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QStringList> names = *w;
        if (names.isError()) {
            reply->finish(1, QStringList());
            return;
        }
        QStringList present;
        // ListNames gives only names owned right now, so a service that is merely activatable is
        // not counted; present keeps the order of candidates.
        for (const QString &candidate : candidates)
            if (names.value().contains(candidate))
                present << candidate;
        reply->finish(0, present);
    });
    return reply;
}

#include "invokemanager.moc"
