#include "notification.h"

#include "common/logging.h"

Notification::Notification(QObject *parent)
    : QObject(parent)
{
}

void Notification::notify()
{
    qCInfo(lcPlatform).noquote() << "Notification:" << m_title << "-" << m_body;
}

void Notification::clearEffectsForAll()
{
}

void Notification::deleteAllFromInbox()
{
}
