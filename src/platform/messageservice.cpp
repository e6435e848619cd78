#include "messageservice.h"

#include <QMetaMethod>

MessageService::MessageService(QObject *parent)
    : QObject(parent)
{
}

bool MessageService::isWatched() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&MessageService::messageUpdated));
}
