#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

// One occurrence of a calendar event.
struct CalendarEvent
{
    QString subject;
    QDateTime startTime;  // local time
    int reminder = 0;     // minutes before the start; 0 without a reminder
    int accountId = 0;    // stable per calendar file
    int id = 0;           // stable per event occurrence
};

// The device calendar: an iCalendar file, or a folder of .ics files as
// calendar sync tools keep them. The files are read again at every search,
// so edits show up at the next one.
class CalendarService
{
public:
    explicit CalendarService(const QString &path);

    // The occurrences that start inside [start, end], recurring events
    // expanded, in start order.
    QList<CalendarEvent> events(const QDateTime &start, const QDateTime &end);

    QString path() const { return m_path; }

private:
    QStringList files();
    void noteProblem(const QString &problem);

    QString m_path;
    QSet<QString> m_reported; // each problem is logged once
};
