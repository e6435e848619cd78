#include "messageservice.h"

MessageService::MessageService(QObject *parent)
    : QObject(parent)
{
}
