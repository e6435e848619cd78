#include "calendarseries.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <climits>

namespace {

constexpr qint64 kDay = 86400;

qint64 floorDay(qint64 wall)
{
    return wall / kDay - (wall % kDay < 0);
}

bool overlaps(qint64 start, qint64 end, qint64 from, qint64 to)
{
    if (end > start)
        return start <= to && end > from;
    return start >= from && start <= to;
}

bool hasByParts(const icalrecurrencetype &r)
{
    for (const auto &[values, size] :
         {std::pair{r.by_second, ICAL_BY_SECOND_SIZE}, std::pair{r.by_minute, ICAL_BY_MINUTE_SIZE},
          std::pair{r.by_hour, ICAL_BY_HOUR_SIZE}, std::pair{r.by_day, ICAL_BY_DAY_SIZE},
          std::pair{r.by_month_day, ICAL_BY_MONTHDAY_SIZE}, std::pair{r.by_year_day, ICAL_BY_YEARDAY_SIZE},
          std::pair{r.by_week_no, ICAL_BY_WEEKNO_SIZE}, std::pair{r.by_month, ICAL_BY_MONTH_SIZE},
          std::pair{r.by_set_pos, ICAL_BY_SETPOS_SIZE}}) {
        if (size > 0 && values[0] != ICAL_RECURRENCE_ARRAY_MAX)
            return true;
    }
    return false;
}

// Wall-clock seconds between two steps of a rule whose steps can be
// counted without libical, or 0. An hourly rule's BY parts only filter its
// steps, so it can skip ahead when nothing is counted; a daily or weekly
// rule without BY parts is plain arithmetic, with COUNT too. (libical's own
// skip loses the phase of an interval of hours.)
qint64 stepSeconds(const icalrecurrencetype &rule)
{
    const qint64 interval = qMax<qint64>(1, rule.interval);
    const bool plain = !hasByParts(rule);
    switch (rule.freq) {
    case ICAL_HOURLY_RECURRENCE:
        return rule.count == 0 || plain ? 3600 * interval : 0;
    case ICAL_DAILY_RECURRENCE:
        return plain ? kDay * interval : 0;
    case ICAL_WEEKLY_RECURRENCE:
        return plain ? 7 * kDay * interval : 0;
    default:
        return 0;
    }
}

} // namespace

namespace WallClock {

icaltimetype toIcal(qint64 wall, bool isDate)
{
    icaltimetype t = icaltime_null_time();
    toFields(wall, &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second);
    t.is_date = isDate;
    if (isDate)
        t.hour = t.minute = t.second = 0;
    return t;
}

qint64 fromIcal(const icaltimetype &t)
{
    if (t.is_date)
        return fromFields(t.year, t.month, t.day, 0, 0, 0);
    return fromFields(t.year, t.month, t.day, t.hour, t.minute, qMin(t.second, 59)); // a leap second is :59
}

} // namespace WallClock

int calendarStableId(const QByteArray &text)
{
    quint32 hash = 2166136261u;
    for (const char c : text) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return int(hash & 0x7fffffff);
}

int CalendarEntry::reminderMinutes(qint64 start, qint64 end, bool once) const
{
    qint64 earliest = 0;
    for (const CalendarAlarm &alarm : alarms) {
        qint64 rings = 0;
        switch (alarm.related) {
        case CalendarAlarm::Start:
            rings = start + alarm.offset;
            break;
        case CalendarAlarm::End:
            rings = end + alarm.offset;
            break;
        case CalendarAlarm::Absolute:
            if (!once)
                continue;
            rings = alarm.at.instant();
            break;
        }
        earliest = qMax(earliest, start - rings);
    }
    return int(qMin<qint64>(earliest / 60, INT_MAX));
}

qint64 CalendarSeries::expandRule(const CalendarRule &rule, qint64 lowWall, qint64 highWall, QList<qint64> *walls,
                                  Budget *budget) const
{
    const CalendarTime &start = master.start;
    icalrecurrencetype recurrence = rule.rule;
    icaltimetype first = WallClock::toIcal(start.wall, start.isDate);
    // Skip to the window, where the steps can be counted without libical or
    // nothing is counted; else libical skips when no COUNT needs every step.
    bool skipped = false;
    if (lowWall > start.wall) {
        if (const qint64 step = stepSeconds(recurrence)) {
            const qint64 passed = (lowWall - start.wall) / step;
            if (recurrence.count > 0 && passed >= recurrence.count)
                return highWall;
            if (recurrence.count > 0)
                recurrence.count -= int(passed);
            first = WallClock::toIcal(start.wall + passed * step, start.isDate);
        } else if (recurrence.count == 0) {
            skipped = true;
        }
    }
    icalrecur_iterator *it = icalrecur_iterator_new(recurrence, first);
    if (!it)
        return highWall;
    if (skipped)
        icalrecur_iterator_set_start(it, WallClock::toIcal(lowWall, start.isDate));

    qint64 untilWall = LLONG_MAX;
    if (rule.hasUntil)
        untilWall = rule.until.isDate ? rule.until.wall + kDay - 1 : start.zone->toWall(rule.until.instant());

    QElapsedTimer clock;
    clock.start();
    qint64 reached = highWall;
    for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
        const qint64 wall = WallClock::fromIcal(t);
        if (wall > untilWall || wall > highWall)
            break;
        if (--budget->steps < 0 || walls->size() >= kMaxRuleWalls
            || budget->spentNs + clock.nsecsElapsed() > budget->limitNs) {
            reached = qMax(lowWall, wall) - 1;
            break;
        }
        if (wall >= lowWall)
            walls->append(wall);
    }
    icalrecur_iterator_free(it);
    budget->spentNs += clock.nsecsElapsed();
    return reached;
}

const CalendarSeries::RuleWalls &CalendarSeries::ruleWalls(qint64 lowWall, qint64 highWall, Budget *budget) const
{
    const bool cut = m_ruleWalls.high < m_ruleWalls.asked;
    if (m_ruleWalls.valid && m_ruleWalls.low <= lowWall && highWall <= (cut ? m_ruleWalls.asked : m_ruleWalls.high))
        return m_ruleWalls;
    // Each new iterator costs libical much more than the steps it takes, so
    // look ahead an eighth of the window, and at least a week: the searches
    // of the next days reuse the steps (of a long window, for weeks) for an
    // eighth more work now.
    const qint64 ahead = highWall + qMax(kLookAhead, (highWall - lowWall) / 8);
    m_ruleWalls.walls.clear();
    m_ruleWalls.low = lowWall;
    m_ruleWalls.high = ahead;
    m_ruleWalls.asked = ahead;
    for (const CalendarRule &rule : rules)
        m_ruleWalls.high = qMin(m_ruleWalls.high, expandRule(rule, lowWall, ahead, &m_ruleWalls.walls, budget));
    m_ruleWalls.valid = true;
    return m_ruleWalls;
}

QList<CalendarSeries::Shift> CalendarSeries::rangeShifts() const
{
    QList<Shift> shifts;
    const CalendarZone *zone = master.start.zone;
    for (const CalendarOverride &o : overrides) {
        if (!o.thisAndFuture)
            continue;
        // The move in the series' own wall-clock time, so that later
        // occurrences keep their hour across a change of summer time.
        const qint64 move = zone->toWall(o.entry.start.instant()) - zone->toWall(o.recurrenceId.instant());
        shifts.append({o.recurrenceId.instant(), move, &o.entry});
    }
    std::sort(shifts.begin(), shifts.end(), [](const Shift &a, const Shift &b) { return a.from < b.from; });
    return shifts;
}

const CalendarSeries::Shift *CalendarSeries::shiftFor(const QList<Shift> &shifts, qint64 original)
{
    const Shift *latest = nullptr;
    for (const Shift &shift : shifts) {
        if (shift.from > original)
            break;
        latest = &shift;
    }
    return latest;
}

CalendarSeries::Expansion CalendarSeries::expand(qint64 from, qint64 to, QList<CalendarOccurrence> *out, Budget *budget) const
{
    // Most events happen once, far from the window: a wall-clock time is
    // never more than a day from its instant, so those need no zone at all.
    if (hasMaster && rules.isEmpty() && rdates.isEmpty() && overrides.isEmpty()
        && (master.start.wall - 2 * kDay > to || master.start.wall + qMax<qint64>(0, master.duration) + 2 * kDay < from))
        return Complete;

    bool complete = true;
    bool dropped = false;
    QSet<qint64> replaced;
    for (const CalendarOverride &o : overrides)
        replaced.insert(o.recurrenceId.instant());

    if (hasMaster && !master.cancelled) {
        const CalendarZone *zone = master.start.zone;
        const QList<Shift> shifts = rangeShifts();
        qint64 duration = qMax<qint64>(0, master.duration);
        qint64 earliestMove = 0;
        qint64 latestMove = 0;
        for (const Shift &shift : shifts) {
            duration = qMax(duration, shift.entry->duration);
            earliestMove = qMin(earliestMove, shift.move);
            latestMove = qMax(latestMove, shift.move);
        }
        // Wall-clock bounds with room for any zone's offset, and for the
        // occurrences a change of all later ones moves into the window.
        const qint64 lowWall = from - duration - 2 * kDay - latestMove;
        const qint64 highWall = to + 2 * kDay - earliestMove;

        QList<qint64> walls{master.start.wall};
        if (!rules.isEmpty() && !m_rulesDropped) {
            const RuleWalls &known = ruleWalls(lowWall, highWall, budget);
            complete &= known.high >= highWall;
            for (const qint64 wall : known.walls) {
                if (wall >= lowWall && wall <= highWall)
                    walls.append(wall);
            }
            if (budget->spentNs > budget->limitNs) {
                // What the rules gave stays for this search; later ones do without.
                m_rulesDropped = dropped = true;
                m_ruleWalls = {};
            }
        }

        struct Candidate { qint64 start; qint64 end; };
        QList<Candidate> candidates;
        for (const qint64 wall : std::as_const(walls))
            candidates.append({zone->toInstant(wall), zone->toInstant(wall + master.duration)});
        for (const CalendarRdate &rdate : rdates) {
            const qint64 start = rdate.start.instant();
            const qint64 end = rdate.duration >= 0 ? start + rdate.duration
                                                   : rdate.start.zone->toInstant(rdate.start.wall + master.duration);
            candidates.append({start, end});
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate &a, const Candidate &b) { return a.start < b.start; });

        QSet<qint64> excluded;
        QSet<qint64> excludedDays;
        for (const CalendarTime &exdate : exdates) {
            if (exdate.isDate)
                excludedDays.insert(floorDay(exdate.wall));
            else
                excluded.insert(exdate.instant());
        }

        qint64 previous = LLONG_MIN;
        int kept = 0;
        for (const Candidate &c : std::as_const(candidates)) {
            if (c.start == previous)
                continue; // the same instant given twice is one occurrence
            previous = c.start;
            if (excluded.contains(c.start) || replaced.contains(c.start))
                continue;
            if (!excludedDays.isEmpty() && excludedDays.contains(floorDay(zone->toWall(c.start))))
                continue;
            CalendarOccurrence occurrence{c.start, c.end, c.start, &master, rules.isEmpty() && rdates.isEmpty()};
            if (const Shift *shift = shiftFor(shifts, c.start)) {
                if (shift->entry->cancelled)
                    continue;
                const qint64 wall = zone->toWall(c.start) + shift->move;
                occurrence.start = zone->toInstant(wall);
                occurrence.end = zone->toInstant(wall + shift->entry->duration);
                occurrence.entry = shift->entry;
                occurrence.once = false;
            }
            if (!overlaps(occurrence.start, occurrence.end, from, to))
                continue;
            if (kept++ >= kMaxOccurrences) {
                complete = false;
                break;
            }
            out->append(occurrence);
        }
    }

    for (const CalendarOverride &o : overrides) {
        if (o.entry.cancelled)
            continue;
        const qint64 start = o.entry.start.instant();
        const qint64 end = o.entry.start.zone->toInstant(o.entry.start.wall + qMax<qint64>(0, o.entry.duration));
        if (overlaps(start, end, from, to))
            out->append({start, end, o.recurrenceId.instant(), &o.entry, true});
    }
    return dropped ? RulesDropped : complete ? Complete : Cut;
}
