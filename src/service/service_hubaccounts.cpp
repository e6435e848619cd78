// The notification-bar reader and the hub account table.

#include "service.h"

#include "common/logging.h"
#include "common/variants.h"
#include "common/wiretext.h"
#include "platform/notificationbar.h"
#include "platform/pps/ppscodec.h"
#include "platform/pps/ppsobject.h"
#include "settings/settings.h"
#include "uilink/headlesscommunication.h"

#include <QSet>

#include <cmath>

namespace {
constexpr int kMaxShownAccounts = 20;
// The table the UI is sent must fit one datagram and stay readable: past
// kMaxIdleAccounts the accounts at zero are forgotten, past kMaxAccounts
// any, the longest unchanged first; never one of the kMaxShownAccounts
// most recent, from which the slots are filled.
constexpr int kMaxIdleAccounts = 64;
constexpr int kMaxAccounts = 128;

// A count as the record keeps it: a whole number stays whole.
QVariant countValue(double count)
{
    if (std::trunc(count) == count && std::fabs(count) < 1e15)
        return qint64(count);
    return count;
}

QStringList sortedUnique(QStringList list)
{
    list.removeDuplicates();
    list.sort(Qt::CaseSensitive);
    return list;
}
} // namespace

void Service::onNotifybarPpsReadyRead()
{
    bool ok = false;
    const QByteArray data = notifybarPps->read(&ok);
    if (ok)
        applyNotifybarUpdate(data);
}

void Service::applyNotifybarUpdate(const QByteArray &data)
{
    bool ok = false;
    const QVariantMap decoded = PpsObject::decode(data, &ok);
    if (!ok) {
        qCInfo(lcService) << "Dropping a notification-bar update that is not valid PPS text:" << data.left(200);
        return;
    }
    const QVariantMap notifybar = decoded.value(QStringLiteral("@notifybar")).toMap();
    if (notifybar.isEmpty())
        return;

    const QVariant dat = notifybar.value(QStringLiteral("dat"));
    if (dat.isValid() && dat.typeId() != QMetaType::QVariantList)
        qCInfo(lcService) << "The notification bar's \"dat\" is not a list; no account changes";
    const QVariantList entries = dat.typeId() == QMetaType::QVariantList ? dat.toList() : QVariantList();

    QStringList newNames;
    QSet<QString> known(hubAccounts.cbegin(), hubAccounts.cend());
    for (const QVariant &element : entries) {
        if (element.typeId() != QMetaType::QVariantMap) {
            qCInfo(lcService) << "Skipping a notification-bar entry that is not an object:" << element;
            continue;
        }
        QVariantMap entry = element.toMap();
        const QString name = getAccountNameFromIcon(entry.value(QStringLiteral("icon")).toString(),
                                                    entry.value(QStringLiteral("accountName")).toString());
        if (name.isEmpty()) {
            // The account table is sent to the UI keyed by name; an empty
            // key could never be encoded again.
            qCInfo(lcService) << "Skipping a notification-bar entry without icon or name";
            continue;
        }
        if (!PpsCodec::isWritableName(name)) {
            // Nor could a name the PPS text cannot hold: one such key would
            // stop every report of the table, for good once it is saved.
            qCInfo(lcService) << "Skipping the notification-bar entry" << name
                              << "whose name the account table cannot hold";
            continue;
        }
        if (!known.contains(name)) {
            known.insert(name);
            newNames << name;
        }
        updateAccount(name, entry);
    }
    forgetIdleAccounts();
    newNames.removeIf([this](const QString &name) { return !accountMap.contains(name); });
    if (!newNames.isEmpty()) {
        // The UI reads the settings when the datagram arrives: save first.
        rememberNewAccounts(newNames);
        for (const QString &name : std::as_const(newNames))
            headlessCommunication->sendMessage(QStringLiteral("newHubAccount$$") + WireText::utf8(name));
    }
    sendToUI();
}

void Service::updateAccount(const QString &name, QVariantMap entry)
{
    entry.insert(QStringLiteral("vibrate"), false);
    if (entry.value(QStringLiteral("splat")).toBool()) {
        const QVariantMap old = accountMap.value(name).toMap();
        const int last = truncatedToInt(old.value(QStringLiteral("lastSplatCount")).toDouble());
        const double count = entry.value(QStringLiteral("unreadCount")).toDouble();
        if (double(last) != count)
            entry.insert(QStringLiteral("vibrate"), true);
        entry.insert(QStringLiteral("lastSplatCount"), countValue(count));
    }
    accountOrder.removeAll(name);
    accountOrder.prepend(name);
    while (accountOrder.size() > kMaxShownAccounts)
        accountOrder.removeLast();
    accountMap.insert(name, entry);
    accountRecency.removeOne(name);
    accountRecency.append(name);
}

void Service::forgetIdleAccounts()
{
    if (accountMap.size() <= kMaxIdleAccounts)
        return;
    QStringList forgotten;
    const auto forgetWhile = [&](int limit, bool idleOnly) {
        for (int i = 0; i < accountRecency.size() && accountMap.size() > limit;) {
            const QString name = accountRecency.at(i);
            const bool idle = accountMap.value(name).toMap().value(QStringLiteral("unreadCount")).toDouble() == 0;
            if (accountOrder.contains(name) || (idleOnly && !idle)) {
                ++i;
                continue;
            }
            accountMap.remove(name);
            accountRecency.removeAt(i);
            forgotten << name;
        }
    };
    forgetWhile(kMaxIdleAccounts, true);
    forgetWhile(kMaxAccounts, false);
    if (forgotten.isEmpty())
        return;
    qCInfo(lcService) << "Forgetting" << forgotten.size() << "accounts that were long unchanged, such as"
                      << forgotten.first();
    const QSet<QString> gone(forgotten.cbegin(), forgotten.cend());
    const auto without = [&gone](QStringList names) {
        names.removeIf([&gone](const QString &n) { return gone.contains(n); });
        return names;
    };
    hubAccounts = without(hubAccounts);
    settings->setValue(QStringLiteral("hubAccounts"), hubAccounts);
    settings->setValue(QStringLiteral("enabledHubAccounts"),
                       without(settings->value(QStringLiteral("enabledHubAccounts"), QStringList()).toStringList()));
}

void Service::rememberNewAccounts(const QStringList &names)
{
    // One write per update rather than one per name: an update may bring
    // thousands of names, and every write rewrites the whole settings file.
    hubAccounts = sortedUnique(hubAccounts + names);
    settings->setValue(QStringLiteral("hubAccounts"), hubAccounts);
    const QStringList enabled =
        settings->value(QStringLiteral("enabledHubAccounts"), QStringList()).toStringList();
    settings->setValue(QStringLiteral("enabledHubAccounts"), sortedUnique(enabled + names));
}
