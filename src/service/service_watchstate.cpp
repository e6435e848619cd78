// The watchface state message.

#include "service.h"

#include "common/logging.h"
#include "sources/calendar.h"

#include <QTimer>

void Service::sendToUI()
{
    delayTimer->start(300);
}

void Service::onCalendarSubjectChanged()
{
    qCDebug(lcService) << "Service::onCalendarSubjectChanged()" << calendar->calendarSubject();
    calendarSubjectChangedFlag = true;
    sendToUI();
}
