/*
 * Shows notifications by calling Notify on the session bus and routes their actions back. A
 * process-wide NotificationServer, built on first use, subscribes to ActionInvoked and
 * NotificationClosed. It maps each server-given id to its Notification through a QPointer, so a
 * deleted object reads as null. notify() passes the object's current id as the one to replace, and
 * onShown records the id from the reply. Choosing the default action sends the stored request
 * through the server's outgoing-only InvokeManager.
 */
#include "notification.h"

#include "common/logging.h"
#include "invokemanager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QPointer>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kActionKey = QStringLiteral("default");
} // namespace

// The process's side of the notification server: which notification has
// which id, and the action signal that comes back from the server.
class NotificationServer : public QObject
{
    Q_OBJECT
public:
    static NotificationServer &instance()
    {
        static NotificationServer server;
        return server;
    }

    QHash<uint, QPointer<Notification>> shown;
    // With an empty service name this manager claims no bus name and only sends requests.
    InvokeManager invoker{nullptr, QString()};

public slots:
    void onActionInvoked(uint id, const QString &actionKey)
    {
        const QPointer<Notification> notification = shown.value(id);
        if (notification && actionKey == kActionKey)
            notification->actionInvoked();
    }
    // A closed notification can no longer be acted on, so its entry goes; the close reason is not
    // used.
    void onClosed(uint id, uint) { shown.remove(id); }

private:
    NotificationServer()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                    SLOT(onClosed(uint, uint)));
    }
};

Notification::Notification(QObject *parent)
    : QObject(parent)
{
}

Notification::~Notification()
{
    if (m_id != 0)
        NotificationServer::instance().shown.remove(m_id);
}

void Notification::setInvokeRequest(const InvokeRequest &request)
{
    m_invokeRequest = request;
    m_hasInvokeRequest = true;
}

void Notification::notify()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcPlatform).noquote() << "Notification:" << m_title << "-" << m_body;
        emit finished();
        return;
    }
    // Building the singleton here puts the bus subscriptions in place before the first Notify
    // call, so an action on that notification has a receiver.
    NotificationServer::instance(); // listen for actions before showing any
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QStringList actions = m_hasInvokeRequest ? QStringList{kActionKey, tr("Open")} : QStringList();
    // The arguments follow Notify's order: application name, id to replace (0 for a new one),
    // icon, summary, body, actions as key and label pairs, hints, and -1 for the server's default
    // timeout.
    call << QCoreApplication::applicationName() << m_id << QString() << m_title << m_body << actions
         << QVariantMap() << -1;
    // No server is started for this call; without one the reply is an error and the text is
    // logged.
    call.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // These are copies, so the log shows the text that was sent even if the object changes before
    // the reply.
    const QString title = m_title;
    const QString body = m_body;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, body](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError())
            qCInfo(lcPlatform).noquote() << "Notification (no notification server):" << title << "-" << body;
        else
            onShown(reply.value());
        emit finished();
    });
}

void Notification::onShown(uint id)
{
    // When the server hands back a different id, the old entry is dropped so that each object
    // holds one id in the map.
    if (m_id != 0 && m_id != id)
        NotificationServer::instance().shown.remove(m_id);
    m_id = id;
    NotificationServer::instance().shown.insert(id, this);
}

void Notification::actionInvoked()
{
    if (!m_hasInvokeRequest)
        return;
    qCDebug(lcPlatform) << "Notification action chosen:" << m_invokeRequest.action();
    NotificationServer::instance().invoker.invoke(m_invokeRequest);
}

void Notification::clearEffectsForAll()
{
}

void Notification::deleteAllFromInbox()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    NotificationServer &server = NotificationServer::instance();
    for (auto it = server.shown.cbegin(); it != server.shown.cend(); ++it) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                           QStringLiteral("CloseNotification"));
        call << it.key();
        bus.send(call);
        // Living owners get id 0, so their next notify() shows a new notification instead of
        // replacing a closed one, and their destructors remove nothing.
        if (it.value())
            it.value()->m_id = 0;
    }
    server.shown.clear();
}

#include "notification.moc"
