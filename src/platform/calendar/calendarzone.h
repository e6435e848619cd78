#pragma once

#include <QByteArray>
#include <QHash>
#include <QTimeZone>

#include <memory>

typedef struct _icaltimezone icaltimezone;
typedef struct icalcomponent_impl icalcomponent;

// Wall-clock times are kept as "wall seconds": the date and time fields
// counted as if they were UTC, seconds since 1970-01-01 00:00. Recurrence
// rules step in wall-clock time; a zone turns wall seconds into instants.
namespace WallClock {
qint64 fromFields(int year, int month, int day, int hour, int minute, int second);
void toFields(qint64 wall, int *year, int *month, int *day, int *hour, int *minute, int *second);
} // namespace WallClock

// The frame a calendar time is read in: UTC, a zone with rules, or the
// machine's own zone (floating times and whole days).
class CalendarZone
{
public:
    enum Kind { Utc, Local, System, Defined };

    static const CalendarZone *utc();
    static const CalendarZone *local();
    explicit CalendarZone(const QTimeZone &zone);
    // Takes ownership of a zone built from a file's VTIMEZONE.
    explicit CalendarZone(icaltimezone *defined);
    ~CalendarZone();
    CalendarZone(const CalendarZone &) = delete;
    CalendarZone &operator=(const CalendarZone &) = delete;

    // The machine's zone may change while the service runs (a phone that
    // travels); call before a search so that local times follow it.
    static void followSystemZone();

    Kind kind() const { return m_kind; }
    // Seconds east of UTC at an instant (seconds since the epoch).
    int offsetAt(qint64 instant) const;
    // The instant a wall-clock time names. A time that occurs twice (the
    // hour when clocks go back) is the first; a time that does not occur
    // (clocks go forward) is read with the offset from before the change.
    qint64 toInstant(qint64 wall) const;
    qint64 toWall(qint64 instant) const { return instant + offsetAt(instant); }

private:
    // The offsets of a zone from 1900 on, built once: a lookup in Qt costs
    // microseconds, and a search over thousands of files makes many.
    struct OffsetTable
    {
        bool built = false;
        QTimeZone zone;
        qint64 end = 0;           // covers instants before this one
        int before = 0;           // the offset before the first change
        QList<qint64> changes;    // instants of the changes, ascending
        QList<int> offsets;       // the offset from each change on
        void build(const QTimeZone &zone);
        // Finds the changes up to an instant, by asking Qt (up to 2200).
        void extendTo(qint64 instant);
        bool covers(qint64 instant) const;
        int offsetAt(qint64 instant) const;
    };
    int tableOffsetAt(qint64 instant) const;

    explicit CalendarZone(Kind kind);

    Kind m_kind;
    QTimeZone m_system;
    icaltimezone *m_defined = nullptr;
    mutable OffsetTable m_table;
    mutable QByteArray m_localId; // the machine's zone the table was built for
};

// Every TZID met in the calendar files, each resolved once. The system's
// rules win over a file's VTIMEZONE, so a VTIMEZONE cut short cannot shift
// old dates; a file's VTIMEZONE serves TZIDs the system does not know.
class CalendarZones
{
public:
    CalendarZones();
    ~CalendarZones();

    // The system zone for an IANA or Windows zone name (also when written
    // with a prefix such as "/mozilla.org/20050126_1/Europe/Berlin"), or
    // null.
    const CalendarZone *systemZone(const QByteArray &tzid);
    // A zone built from a VTIMEZONE component; equal definitions share one.
    const CalendarZone *definedZone(const QByteArray &tzid, icalcomponent *vtimezone);

private:
    QHash<QByteArray, const CalendarZone *> m_system;   // null for names the system lacks
    QHash<QByteArray, std::shared_ptr<CalendarZone>> m_owned;
    QHash<QByteArray, const CalendarZone *> m_defined;  // by TZID and definition text
};
