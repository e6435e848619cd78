#include "calendar.h"

Calendar::Calendar(QObject *)
    : QObject(nullptr)
{
}

void Calendar::setMinutesToCheck(int minutes)
{
    m_minutesToCheck = minutes;
    getFutureEvents();
}

void Calendar::getFutureEvents()
{
}
