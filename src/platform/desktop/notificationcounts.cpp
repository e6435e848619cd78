#include "notificationcounts.h"

#include "common/logging.h"

void NotificationCounts::notified(const NotifyCall &call, quint32 id)
{
    // A replacement, or an id the server hands out again after a restart:
    // the earlier notification is gone either way, without being read.
    if (call.replacesId != 0)
        forget(call.replacesId);
    forget(id);
    if (call.transient)
        return;
    const AppIdentity identity = identifyApp(call.appName, call.desktopEntry);
    Account *account = accountFor(identity);
    if (!account)
        return;
    account->identity.accountName = identity.accountName; // the latest application of the kind names it
    const quint64 arrival = ++m_arrivals;
    account->arrivals.insert(arrival, id);
    m_owner.insert(id, {identity.countKey(), arrival});
    if (account->arrivals.size() > kMaxPerAccount) {
        const quint32 oldest = account->arrivals.first();
        account->arrivals.erase(account->arrivals.begin());
        m_owner.remove(oldest);
    }
    markChanged(identity.countKey());
}

NotificationCounts::Account *NotificationCounts::accountFor(const AppIdentity &identity)
{
    const QString key = identity.countKey();
    auto it = m_accounts.find(key);
    if (it != m_accounts.end())
        return &it.value();
    if (m_accounts.size() >= kMaxAccounts) {
        if (!m_loggedFull) {
            m_loggedFull = true;
            qCWarning(lcPlatform) << "More than" << kMaxAccounts
                                  << "applications hold unread notifications; further ones are not counted";
        }
        return nullptr;
    }
    return &m_accounts.insert(key, Account{identity, {}, 0}).value();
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
