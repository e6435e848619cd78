// The VIP message watch: a listed message raises the VIP slot; in learning
// mode every message offers to be added to or removed from the list.

#include "service.h"

#include "common/logging.h"
#include "common/variants.h"
#include "platform/homescreen.h"
#include "platform/notification.h"
#include "settings/settings.h"

#include <QTimer>

namespace {
// The messaging account whose messages can be VIP messages.
constexpr AccountKey kVipAccount = 13;
constexpr int kVipResetMs = 10 * 1000;
constexpr int kNoticeLifetimeMs = 10 * 1000;
} // namespace

void Service::onMessageUpdated(AccountKey accountId, ConversationKey conversationId, MessageKey messageId,
                               MessageUpdate data)
{
    qCDebug(lcService).nospace() << "TRIGGERED: onMessageUpdated accountId: " << accountId
                                 << ", conversationId: " << conversationId << ", messageId: " << messageId << " "
                                 << data.isValid();
    if (accountId != kVipAccount)
        return;
    const QVariantList vipList = listOrEmpty(settings->value(QStringLiteral("vipList"), QString()));
    qCDebug(lcService) << "messageId:" << messageId;
    qCDebug(lcService) << "vipList:" << vipList;
    const bool listed = std::any_of(vipList.cbegin(), vipList.cend(),
                                    [messageId](const QVariant &v) { return v.toLongLong() == messageId; });
    if (listed) {
        vipMessageReceived = true;
        if (homeScreen->lockState() == DeviceLockState::Unlocked)
            vipMessageReceivedResetTimer->start(kVipResetMs);
        sendToUI();
    }
    if (settings->value(QStringLiteral("vipLearningModeOn"), false).toBool())
        showVipNotice(messageId, listed);
}

void Service::showVipNotice(MessageKey messageId, bool listed)
{
    InvokeRequest request;
    request.setTarget(kInvocationTarget);
    request.setAction(kInvocationTarget + QStringLiteral(".ADD_OR_REMOVE_VIP"));
    request.setData(QByteArray::number(messageId));
    notification->setInvokeRequest(request);
    notification->setTitle(QStringLiteral("Glimmora ") + tr("VIP List"));
    notification->setBody((listed ? tr("Remove ") : tr("Add ")) + QString::number(messageId)
                          + tr(" to VIP list? Click the 'Open' button below to do so."));
    notification->notify();
    QTimer::singleShot(kNoticeLifetimeMs, this, &Service::clearNotifications);
}

void Service::onVipMessageReceivedResetTimeout()
{
    vipMessageReceived = false;
    sendToUI();
}
