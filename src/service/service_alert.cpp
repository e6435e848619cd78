// The delayed send of the state message and the vibration decision.

#include "service.h"

#include "common/logging.h"

void Service::onDelayTimeout()
{
    qCDebug(lcService) << "Service::onDelayTimeout()";
}
