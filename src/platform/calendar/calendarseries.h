#pragma once

#include "calendarzone.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <libical/ical.h>

namespace WallClock {
icaltimetype toIcal(qint64 wall, bool isDate);
qint64 fromIcal(const icaltimetype &t);
} // namespace WallClock

// A small stable hash (FNV-1a), so ids stay the same across runs.
int calendarStableId(const QByteArray &text);

// A date or date-time as a calendar file writes it, with the frame it is
// read in. Whole days and floating times are read in the machine's zone.
struct CalendarTime
{
    qint64 wall = 0;
    bool isDate = false;
    const CalendarZone *zone = CalendarZone::utc();

    qint64 instant() const { return zone->toInstant(wall); }
};

struct CalendarAlarm
{
    enum Related { Start, End, Absolute };
    Related related = Start;
    qint64 offset = 0;  // seconds after the start or the end; negative is before
    CalendarTime at;    // for an absolute trigger
};

// What one VEVENT says about the occurrences it stands for.
struct CalendarEntry
{
    QString subject;
    CalendarTime start;
    qint64 duration = 0;  // wall-clock seconds from the start to the end
    bool cancelled = false;
    QList<CalendarAlarm> alarms;

    // Minutes before the start of the earliest alarm that rings before it;
    // 0 without one. Absolute triggers name one moment, so they count only
    // for an event that happens once.
    int reminderMinutes(qint64 start, qint64 end, bool once) const;
};

struct CalendarRule
{
    icalrecurrencetype rule{};  // without UNTIL, which is kept below
    bool hasUntil = false;
    CalendarTime until;
};

struct CalendarRdate
{
    CalendarTime start;
    qint64 duration = -1;  // a PERIOD's length; -1 takes the event's own
};

struct CalendarOverride
{
    CalendarTime recurrenceId;
    CalendarEntry entry;
    // RANGE=THISANDFUTURE: the later occurrences move by as much as this one
    // did and take its length and properties, up to the next such change.
    bool thisAndFuture = false;
};

struct CalendarOccurrence
{
    qint64 start = 0;     // instants, seconds since the epoch
    qint64 end = 0;
    qint64 original = 0;  // the start the series gave it before any change
    const CalendarEntry *entry = nullptr;
    bool once = false;    // the event happens only this time
};

// The events of one UID: the series as RFC 5545 builds it (DTSTART, RRULE
// and RDATE, less EXDATE) and the occurrences changed or cancelled on
// their own (RECURRENCE-ID).
struct CalendarSeries
{
    // Work for one series in one search is bounded; what is cut is reported.
    static constexpr int kMaxOccurrences = 1000;
    static constexpr int kMaxRuleSteps = 100000;  // shared by the series' rules
    static constexpr int kMaxRuleWalls = 3 * kMaxOccurrences; // room for margins and the look ahead
    static constexpr qint64 kLookAhead = 7 * 86400;
    // A series whose rules keep a search busy longer than this loses them
    // (only DTSTART and RDATE stay) for as long as its file is unchanged.
    static constexpr qint64 kRuleBudgetNs = 2'000'000'000;

    // What one search may still spend on one series; fresh for each search.
    struct Budget
    {
        int steps = kMaxRuleSteps;
        qint64 spentNs = 0;
        qint64 limitNs = kRuleBudgetNs;
    };

    enum Expansion { Complete, Cut, RulesDropped };

    QByteArray uid;
    bool hasMaster = false;
    int sequence = 0;
    CalendarEntry master;
    QList<CalendarRule> rules;
    QList<CalendarRdate> rdates;
    QList<CalendarTime> exdates;
    QList<CalendarOverride> overrides;

    // Appends the occurrences that overlap [from, to] (an occurrence without
    // length: that starts inside it). Cut when a bound cut the list short;
    // RulesDropped (once) when the rules ran past the budget's time.
    Expansion expand(qint64 from, qint64 to, QList<CalendarOccurrence> *out, Budget *budget) const;
    Expansion expand(qint64 from, qint64 to, QList<CalendarOccurrence> *out) const
    {
        Budget budget;
        return expand(from, to, out, &budget);
    }

private:
    // A change of this and all later occurrences (RANGE=THISANDFUTURE).
    struct Shift
    {
        qint64 from;                 // the recurrence instant it starts at
        qint64 move;                 // wall-clock seconds the occurrences move
        const CalendarEntry *entry;  // what they become
    };
    QList<Shift> rangeShifts() const;
    static const Shift *shiftFor(const QList<Shift> &shifts, qint64 original);

    // The rules' occurrences (wall-clock) last expanded, and the range of
    // wall-clock times they cover completely. A cut expansion is kept too:
    // it is as far as the bounds let the rules go for the range asked.
    struct RuleWalls
    {
        bool valid = false;
        qint64 low = 0;
        qint64 high = 0;
        qint64 asked = 0;  // the end of the range asked for
        QList<qint64> walls;
    };

    const RuleWalls &ruleWalls(qint64 lowWall, qint64 highWall, Budget *budget) const;
    // Appends one rule's occurrences in [lowWall, highWall]; returns the
    // wall-clock time up to which they are complete.
    qint64 expandRule(const CalendarRule &rule, qint64 lowWall, qint64 highWall, QList<qint64> *walls, Budget *budget) const;

    mutable RuleWalls m_ruleWalls;
    mutable bool m_rulesDropped = false;
};
