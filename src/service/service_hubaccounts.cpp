// The notification-bar reader and the hub account table.

#include "service.h"

#include "common/logging.h"

void Service::onNotifybarPpsReadyRead()
{
}
