#pragma once

#include "notificationcounts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QSocketNotifier;
struct DBusConnection;
struct DBusMessage;

// Watches the session bus's notification traffic through a monitoring
// connection of its own (org.freedesktop.DBus.Monitoring.BecomeMonitor),
// the way notification forwarders do: every Notify call, the server's
// reply that names the new notification's id, CloseNotification and the
// server's NotificationClosed signal; GLib's AddNotification and
// RemoveNotification (org.gtk.Notifications), whose notifications get ids
// of their own; and a change of either server's owner.
//
// Qt's D-Bus module cannot serve here: it hides method replies meant for
// other connections and would answer the calls it sees, which a monitor
// must never do. So this connection speaks libdbus directly; it only reads,
// on the service's event loop.
class NotificationMonitor : public QObject
{
    Q_OBJECT
public:
    explicit NotificationMonitor(QObject *parent = nullptr);
    ~NotificationMonitor() override;

    // Connects to the session bus and becomes a monitor; false, logged,
    // when either fails.
    bool start();

signals:
    void notified(const NotifyCall &call, quint32 id);
    // CloseNotification is reported with reason 3, closed by the application.
    void closed(quint32 id, quint32 reason);
    // A notification server went away or was replaced: all is forgotten.
    void serverChanged();

private:
    using CallKey = QPair<QString, quint32>; // caller's unique name, call serial

    void onReadable();
    void handle(DBusMessage *message);
    void onNotifyCall(DBusMessage *message);
    void onReply(DBusMessage *message, bool isError);
    void onGtkNotification(DBusMessage *message, bool added);
    void onServerChanged();
    void stop();

    DBusConnection *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    // Notify calls waiting for the server's reply; a reply that never comes
    // must not make this grow, so the oldest go first.
    QHash<CallKey, NotifyCall> m_pending;
    QList<CallKey> m_pendingOrder;
    QHash<QString, quint32> m_gtkIds; // application id and notification name -> id
    quint32 m_nextGtkId = 0;
};
