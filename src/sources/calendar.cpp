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

void Calendar::applySearchResult(int events, const QString &subject)
{
    const bool countChanged = events != m_events;
    m_events = events;
    m_calendarSubject = subject;
    if (countChanged)
        emit numberOfCalendarEventsChanged();
    emit calendarSubjectChanged();
}
