#pragma once

#include "appidentities.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

// One Notify call as far as counting needs it. Summaries and bodies are
// never kept.
struct NotifyCall
{
    QString appName;
    QString desktopEntry;
    quint32 replacesId = 0;
    bool transient = false;
    // A server's grouping hint ("x-dunst-stack-tag",
    // "x-canonical-private-synchronous"): the newest notification of an
    // application with a tag takes the place of the earlier one.
    QString stackTag;
};

// Unread counts per application, kept from the desktop's notification
// traffic, handed out as the notification bar's account entries ("icon",
// "accountName", "unreadCount", "splat").
//
// A notification counts from its Notify until it is closed by the user
// (reason 2), by its application (reason 3, or CloseNotification) or for a
// reason the server does not name (4 and any other). An expired one
// (reason 1) stays unread, as in a notification history. A replacement
// takes the place of the one it replaces; a transient notification does
// not count. An account carries the splat while it holds notifications
// that arrived after the user last closed one of its notifications.
// Applications of one kind (every mail client, say) share one account.
//
// A notification with a stack tag takes over the count of the application's
// earlier one with the same tag, as a replacement does. When the server's
// bus name changes owner, every notification is gone with the old server.
//
// Bounds: an account keeps its newest kMaxPerAccount notifications; an
// account back at zero is forgotten once its entry has been handed out.
// Past kMaxNamedApps applications of their own name in one run, further
// unknown applications count as the general "Notifications" account, so
// that the watch's account table stays small.
class NotificationCounts
{
public:
    static constexpr int kMaxPerAccount = 1000;
    static constexpr int kMaxNamedApps = 32;

    // The server gave `id` to `call`.
    void notified(const NotifyCall &call, quint32 id);
    // NotificationClosed(id, reason); an application's CloseNotification
    // counts as reason 3.
    void closed(quint32 id, quint32 reason);
    // The notification server went away or another took its name.
    void serverChanged();

    bool hasChanges() const { return !m_changed.isEmpty(); }
    // The entries of the accounts that changed since the last call, the
    // least recently changed first.
    QVariantList takeChanges();

    int unreadCount(const QString &countKey) const;
    int trackedNotifications() const { return m_owner.size(); }
    int trackedAccounts() const { return m_accounts.size(); }

private:
    struct Account
    {
        AppIdentity identity;
        QMap<quint64, quint32> arrivals; // arrival number -> id, oldest first
        quint64 lastUserClose = 0;       // arrival counter when the user last closed one
    };
    struct Owner
    {
        QString key;
        quint64 arrival = 0;
        QString stackKey; // application and stack tag, when tagged
    };

    void forget(quint32 id);
    void markChanged(const QString &key);
    Account *accountFor(const AppIdentity &identity);
    AppIdentity folded(AppIdentity identity);

    QHash<QString, Account> m_accounts;
    QHash<quint32, Owner> m_owner;
    QHash<QString, quint32> m_stacked; // application and stack tag -> id
    QSet<QString> m_namedApps;         // unknown applications counted under their own name
    QStringList m_changed;
    quint64 m_arrivals = 0;
};
