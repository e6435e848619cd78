// The VIP message watch.

#include "service.h"

#include "common/logging.h"

void Service::onMessageUpdated(AccountKey accountId, ConversationKey conversationId, MessageKey messageId,
                               MessageUpdate data)
{
    qCDebug(lcService).nospace() << "TRIGGERED: onMessageUpdated accountId: " << accountId
                                 << ", conversationId: " << conversationId << ", messageId: " << messageId << " "
                                 << data.isValid();
}

void Service::onVipMessageReceivedResetTimeout()
{
    vipMessageReceived = false;
    sendToUI();
}
