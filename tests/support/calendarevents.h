/*
 * Builds count calendar events that share one subject, starting one hour from now plus i seconds,
 * with ids 1 to count; a count of zero or less gives an empty list.
 */
#pragma once

// Calendar search results made up by a test.

#include "platform/calendar/calendarservice.h"

inline QList<CalendarEvent> calendarEvents(int count, const QString &subject = QString())
{
    QList<CalendarEvent> events;
    for (int i = 0; i < count; ++i) {
        CalendarEvent event;
        event.subject = subject;
        event.startTime = QDateTime::currentDateTime().addSecs(3600 + i);
        event.id = i + 1;
        events << event;
    }
    return events;
}
