#pragma once

#include "calendarseries.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>

// Reads the text of one iCalendar file (one or more VCALENDARs, or a bare
// VEVENT) into its series, one per UID. Every date-time property is read
// with its own TZID: libical 3.0 drops the TZID of RECURRENCE-ID and RDATE
// and reads a VTIMEZONE again for every conversion, so neither is left to it.
class IcalReader
{
public:
    explicit IcalReader(CalendarZones &zones);

    // Problems found on the way go to *problems, one line each.
    QList<CalendarSeries> read(const QByteArray &text, QStringList *problems);

private:
    struct Group;

    const CalendarZone *floatingZoneFor(const QByteArray &tzid);
    void readSeries(Group &group, CalendarSeries *series);
    bool readEntry(icalcomponent *event, const CalendarZone *floating, CalendarEntry *entry);
    bool readTime(icalproperty *property, const CalendarZone *floating, CalendarTime *time, qint64 *periodLength = nullptr);
    CalendarTime timeIn(const icaltimetype &t, icalproperty *property, const CalendarZone *floating);
    const CalendarZone *zoneFor(const QByteArray &tzid);
    void note(const QString &problem);

    CalendarZones &m_zones;
    QHash<QByteArray, icalcomponent *> m_vtimezones; // of the file being read
    QStringList *m_problems = nullptr;
    QSet<QString> m_noted; // the problems of m_problems, to look them up
};
