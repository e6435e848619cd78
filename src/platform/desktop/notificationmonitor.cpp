#include "notificationmonitor.h"

#include "common/logging.h"

#include <QSocketNotifier>
#include <QTimer>

#include <dbus/dbus.h>

#include <cstring>

namespace {
const char *const kInterface = "org.freedesktop.Notifications";
// GLib's own notification API (GApplication, and Flatpak apps through the
// portal) calls this interface of GNOME Shell and Phosh instead of Notify.
const char *const kGtkInterface = "org.gtk.Notifications";
// Synthetic ids for GLib's notifications, which are named by texts: far
// above any id a server counts up to.
constexpr quint32 kFirstGtkId = 0xC0000000u;
// A burst from one client can have thousands of calls in flight before the
// server answers the first; calls that are never answered (no server, and
// the bus's own error is not watched) must not pile up without end.
constexpr int kMaxPending = 20000;
// Texts longer than this are no application name.
constexpr int kMaxTextLength = 256;
// Reads per wake-up before the loop gets its turn again.
constexpr int kMaxReadsPerWakeup = 64;

// Only the server's own replies and signals: the bus checks the sender
// against the owner of the name, so no other client can fake them.
const char *const kRules[] = {
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
    "type='method_call',interface='org.freedesktop.Notifications',member='CloseNotification'",
    "type='method_return',sender='org.freedesktop.Notifications'",
    "type='error',sender='org.freedesktop.Notifications'",
    "type='signal',sender='org.freedesktop.Notifications',interface='org.freedesktop.Notifications',"
    "member='NotificationClosed'",
    "type='method_call',interface='org.gtk.Notifications',member='AddNotification'",
    "type='method_call',interface='org.gtk.Notifications',member='RemoveNotification'",
    // A server that goes or is replaced takes its notifications with it.
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.Notifications'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.gtk.Notifications'",
};

QString textAt(DBusMessageIter *it)
{
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRING)
        return QString();
    const char *text = nullptr;
    dbus_message_iter_get_basic(it, &text);
    return QString::fromUtf8(text, qsizetype(strnlen(text, kMaxTextLength)));
}

// An id as the notification protocol's "u", or as "i" from clients that declare it so.
bool idAt(DBusMessageIter *it, quint32 *id)
{
    const int type = dbus_message_iter_get_arg_type(it);
    if (type != DBUS_TYPE_UINT32 && type != DBUS_TYPE_INT32)
        return false;
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(it, &value);
    *id = value;
    return true;
}

bool truthAt(DBusMessageIter *variant)
{
    switch (dbus_message_iter_get_arg_type(variant)) {
    case DBUS_TYPE_BOOLEAN: {
        dbus_bool_t b = false;
        dbus_message_iter_get_basic(variant, &b);
        return b;
    }
    case DBUS_TYPE_BYTE: {
        unsigned char b = 0;
        dbus_message_iter_get_basic(variant, &b);
        return b != 0;
    }
    case DBUS_TYPE_INT32:
    case DBUS_TYPE_UINT32: {
        dbus_uint32_t n = 0;
        dbus_message_iter_get_basic(variant, &n);
        return n != 0;
    }
    default: return false;
    }
}

// The two hints counting needs, from the a{sv} at `it`.
void readHints(DBusMessageIter *it, NotifyCall *call)
{
    DBusMessageIter dict;
    dbus_message_iter_recurse(it, &dict);
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        DBusMessageIter value;
        dbus_message_iter_recurse(&dict, &entry);
        const QString key = textAt(&entry);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &value);
        if (key == QLatin1String("desktop-entry"))
            call->desktopEntry = textAt(&value);
        else if (key == QLatin1String("transient"))
            call->transient = truthAt(&value);
        else if (key == QLatin1String("x-dunst-stack-tag") || key == QLatin1String("x-canonical-private-synchronous"))
            call->stackTag = textAt(&value);
        dbus_message_iter_next(&dict);
    }
}
} // namespace

NotificationMonitor::NotificationMonitor(QObject *parent)
    : QObject(parent)
{
}

NotificationMonitor::~NotificationMonitor()
{
    stop();
}

bool NotificationMonitor::start()
{
    DBusError error;
    dbus_error_init(&error);
    m_connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!m_connection) {
        qCWarning(lcPlatform) << "Cannot watch desktop notifications: no session bus:" << error.message;
        dbus_error_free(&error);
        return false;
    }
    // libdbus would end the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(m_connection, false);

    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
    DBusMessageIter args;
    DBusMessageIter rules;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &rules);
    for (const char *rule : kRules)
        dbus_message_iter_append_basic(&rules, DBUS_TYPE_STRING, &rule);
    dbus_message_iter_close_container(&args, &rules);
    const dbus_uint32_t flags = 0;
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &flags);
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(m_connection, call, 5000, &error);
    dbus_message_unref(call);
    if (!reply) {
        qCWarning(lcPlatform) << "Cannot watch desktop notifications: the session bus refused to monitor:"
                              << error.message;
        dbus_error_free(&error);
        stop();
        return false;
    }
    dbus_message_unref(reply);

    int fd = -1;
    if (!dbus_connection_get_unix_fd(m_connection, &fd)) {
        qCWarning(lcPlatform) << "Cannot watch desktop notifications: the session bus is no local socket";
        stop();
        return false;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NotificationMonitor::onReadable);
    // Messages may have arrived with the reply above.
    QTimer::singleShot(0, this, &NotificationMonitor::onReadable);
    return true;
}

void NotificationMonitor::stop()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_connection) {
        dbus_connection_close(m_connection);
        dbus_connection_unref(m_connection);
        m_connection = nullptr;
    }
}

void NotificationMonitor::onReadable()
{
    for (int round = 0; m_connection && round < kMaxReadsPerWakeup; ++round) {
        const bool connected = dbus_connection_read_write(m_connection, 0);
        bool any = false;
        while (DBusMessage *message = m_connection ? dbus_connection_pop_message(m_connection) : nullptr) {
            any = true;
            handle(message);
            dbus_message_unref(message);
        }
        if (!connected || (m_connection && !dbus_connection_get_is_connected(m_connection))) {
            qCWarning(lcPlatform) << "The session bus went away; desktop notifications are no longer counted";
            stop();
            return;
        }
        if (!any)
            return;
    }
}

void NotificationMonitor::handle(DBusMessage *message)
{
    switch (dbus_message_get_type(message)) {
    case DBUS_MESSAGE_TYPE_METHOD_CALL:
        if (dbus_message_is_method_call(message, kInterface, "Notify")) {
            onNotifyCall(message);
        } else if (dbus_message_is_method_call(message, kInterface, "CloseNotification")) {
            DBusMessageIter it;
            quint32 id = 0;
            if (dbus_message_iter_init(message, &it) && idAt(&it, &id))
                emit closed(id, 3);
        } else if (dbus_message_is_method_call(message, kGtkInterface, "AddNotification")) {
            onGtkNotification(message, true);
        } else if (dbus_message_is_method_call(message, kGtkInterface, "RemoveNotification")) {
            onGtkNotification(message, false);
        }
        break;
    case DBUS_MESSAGE_TYPE_METHOD_RETURN: onReply(message, false); break;
    case DBUS_MESSAGE_TYPE_ERROR: onReply(message, true); break;
    case DBUS_MESSAGE_TYPE_SIGNAL:
        if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
            onServerChanged();
        } else if (dbus_message_is_signal(message, kInterface, "NotificationClosed")) {
            DBusMessageIter it;
            quint32 id = 0;
            quint32 reason = 0;
            if (dbus_message_iter_init(message, &it) && idAt(&it, &id) && dbus_message_iter_next(&it)
                && idAt(&it, &reason))
                emit closed(id, reason);
        }
        break;
    default: break;
    }
}

void NotificationMonitor::onNotifyCall(DBusMessage *message)
{
    if (std::strcmp(dbus_message_get_signature(message), "susssasa{sv}i") != 0) {
        qCInfo(lcPlatform) << "Ignoring a Notify call with the arguments" << dbus_message_get_signature(message);
        return;
    }
    // Without a reply the notification's id stays unknown, so it could
    // never be taken away again.
    if (dbus_message_get_no_reply(message) || !dbus_message_get_sender(message))
        return;
    NotifyCall call;
    DBusMessageIter it;
    dbus_message_iter_init(message, &it);
    call.appName = textAt(&it);
    dbus_message_iter_next(&it);
    idAt(&it, &call.replacesId);
    for (int skip = 0; skip < 5; ++skip) // icon, summary, body, actions, and on to the hints
        dbus_message_iter_next(&it);
    readHints(&it, &call);

    const CallKey key(QString::fromLatin1(dbus_message_get_sender(message)), dbus_message_get_serial(message));
    if (!m_pending.contains(key))
        m_pendingOrder.append(key);
    m_pending.insert(key, call);
    while (m_pendingOrder.size() > kMaxPending)
        m_pending.remove(m_pendingOrder.takeFirst());
}

void NotificationMonitor::onReply(DBusMessage *message, bool isError)
{
    const char *destination = dbus_message_get_destination(message);
    if (!destination)
        return;
    const CallKey key(QString::fromLatin1(destination), dbus_message_get_reply_serial(message));
    const auto pending = m_pending.constFind(key);
    if (pending == m_pending.constEnd())
        return;
    const NotifyCall call = pending.value();
    m_pending.erase(pending);
    m_pendingOrder.removeOne(key);
    DBusMessageIter it;
    quint32 id = 0;
    if (!isError && dbus_message_iter_init(message, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32
        && idAt(&it, &id))
        emit notified(call, id);
}

void NotificationMonitor::onServerChanged()
{
    // The ids the old server gave out mean nothing to a new one, and the
    // calls it never answered will not be answered now.
    m_pending.clear();
    m_pendingOrder.clear();
    m_gtkIds.clear();
    qCInfo(lcPlatform) << "The notification server changed; its notifications are no longer counted";
    emit serverChanged();
}

// AddNotification(s app_id, s id, a{sv} notification) and
// RemoveNotification(s app_id, s id): an application names its own
// notifications; the same name again replaces one.
void NotificationMonitor::onGtkNotification(DBusMessage *message, bool added)
{
    const char *signature = dbus_message_get_signature(message);
    if (std::strcmp(signature, added ? "ssa{sv}" : "ss") != 0) {
        qCInfo(lcPlatform) << "Ignoring a GLib notification call with the arguments" << signature;
        return;
    }
    DBusMessageIter it;
    dbus_message_iter_init(message, &it);
    const QString appId = textAt(&it);
    dbus_message_iter_next(&it);
    const QString name = appId + QLatin1Char('\n') + textAt(&it);
    if (!added) {
        const auto known = m_gtkIds.constFind(name);
        if (known != m_gtkIds.constEnd()) {
            emit closed(known.value(), 3);
            m_gtkIds.erase(known);
        }
        return;
    }
    if (m_gtkIds.size() >= kMaxPending && !m_gtkIds.contains(name))
        m_gtkIds.clear(); // the oldest cannot be told apart; start afresh
    NotifyCall call;
    call.desktopEntry = appId;
    const auto known = m_gtkIds.constFind(name);
    const quint32 id = known != m_gtkIds.constEnd() ? known.value() : kFirstGtkId + (m_nextGtkId++ % 0x3FFFFFFFu);
    m_gtkIds.insert(name, id);
    emit notified(call, id);
}
