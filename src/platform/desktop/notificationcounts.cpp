#include "notificationcounts.h"

#include <QList>


void NotificationCounts::notified(const NotifyCall &call, quint32 id)
{
    // A replacement, or an id the server hands out again: the earlier
    // notification is gone either way, without being read. So is the
    // application's earlier one with the same stack tag (a volume pop-up
    // following another).
    if (call.replacesId != 0)
        forget(call.replacesId);
    forget(id);
    const QString stackKey = call.stackTag.isEmpty() ? QString()
                                                     : call.appName + QLatin1Char('\n') + call.desktopEntry
                                                           + QLatin1Char('\n') + call.stackTag;
    if (!stackKey.isEmpty()) {
        if (const auto earlier = m_stacked.constFind(stackKey); earlier != m_stacked.constEnd())
            forget(earlier.value());
    }
    if (call.transient)
        return;
    const AppIdentity identity = folded(identifyApp(call.appName, call.desktopEntry));
    Account *account = accountFor(identity);
    account->identity.accountName = identity.accountName; // the latest application of the kind names it
    const quint64 arrival = ++m_arrivals;
    account->arrivals.insert(arrival, id);
    m_owner.insert(id, {identity.countKey(), arrival, stackKey});
    if (!stackKey.isEmpty())
        m_stacked.insert(stackKey, id);
    if (account->arrivals.size() > kMaxPerAccount) {
        forget(account->arrivals.first());
    }
    markChanged(identity.countKey());
}

AppIdentity NotificationCounts::folded(AppIdentity identity)
{
    if (!identity.icon.isEmpty() || m_namedApps.contains(identity.accountName))
        return identity;
    if (m_namedApps.size() < kMaxNamedApps) {
        m_namedApps.insert(identity.accountName);
        return identity;
    }
    return {QStringLiteral("notifications.png"), QString()};
}

void NotificationCounts::serverChanged()
{
    const QList<quint32> ids = m_owner.keys();
    for (const quint32 id : ids)
        forget(id);
}

NotificationCounts::Account *NotificationCounts::accountFor(const AppIdentity &identity)
{
    const QString key = identity.countKey();
    auto it = m_accounts.find(key);
    if (it == m_accounts.end())
        it = m_accounts.insert(key, Account{identity, {}, 0});
    return &it.value();
}

void NotificationCounts::closed(quint32 id, quint32 reason)
{
    constexpr quint32 kExpired = 1;
    constexpr quint32 kDismissedByUser = 2;
    if (reason == kExpired)
        return;
    const auto owner = m_owner.constFind(id);
    if (owner == m_owner.constEnd())
        return;
    if (reason == kDismissedByUser)
        m_accounts[owner->key].lastUserClose = m_arrivals;
    forget(id);
}

void NotificationCounts::forget(quint32 id)
{
    const auto owner = m_owner.constFind(id);
    if (owner == m_owner.constEnd())
        return;
    const QString key = owner->key;
    if (!owner->stackKey.isEmpty() && m_stacked.value(owner->stackKey) == id)
        m_stacked.remove(owner->stackKey);
    m_accounts[key].arrivals.remove(owner->arrival);
    m_owner.erase(owner);
    markChanged(key);
}

void NotificationCounts::markChanged(const QString &key)
{
    m_changed.removeOne(key);
    m_changed.append(key);
}

QVariantList NotificationCounts::takeChanges()
{
    QVariantList entries;
    for (const QString &key : std::as_const(m_changed)) {
        const auto it = m_accounts.find(key);
        if (it == m_accounts.end())
            continue;
        const Account &account = it.value();
        const bool splat = !account.arrivals.isEmpty() && account.arrivals.lastKey() > account.lastUserClose;
        entries.append(QVariantMap{{QStringLiteral("icon"), account.identity.icon},
                                   {QStringLiteral("accountName"), account.identity.accountName},
                                   {QStringLiteral("unreadCount"), int(account.arrivals.size())},
                                   {QStringLiteral("splat"), splat}});
        if (account.arrivals.isEmpty())
            m_accounts.erase(it);
    }
    m_changed.clear();
    return entries;
}

int NotificationCounts::unreadCount(const QString &countKey) const
{
    const auto it = m_accounts.constFind(countKey);
    return it == m_accounts.constEnd() ? 0 : int(it->arrivals.size());
}
