/*
 * Proves from a recurrence rule's BY lists alone that it can never produce an occurrence, and
 * counts its times of day. canRecur runs four checks in turn and returns false at the first one
 * that finds the rule empty: month days no month has, BYSETPOS past the size mostPerPeriod gives
 * one period, someDayPasses' walk over a 400-year cycle of days, and the weekdays a daily step
 * reaches. Every BY list is read through byValues, so each check sees only the values set before
 * libical's end marker.
 */
#include "rulechecks.h"

#include "calendarseries.h"

#include <QDate>
#include <QList>
#include <QSet>

#include <algorithm>

namespace {

constexpr qint64 kDay = 86400;

// Rounds down rather than toward zero, so a wall time before 1970 falls on its own day: -1 gives 0
// - 1 = day -1.
qint64 floorDay(qint64 wall)
{
    return wall / kDay - (wall % kDay < 0);
}

QList<int> byValues(const short *values, int size)
{
    QList<int> out;
    for (int i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        out << values[i];
    return out;
}

int weekdayOf(short byDay) // 0 is Sunday
{
    return int(icalrecurrencetype_day_day_of_week(byDay)) - 1;
}

// An unset list counts as one value, the one the rule takes from its start, so a product of counts
// never falls to zero.
qint64 countOf(const short *values, int size)
{
    return qMax<qint64>(1, byValues(values, size).size());
}

// The most days of one month that BYMONTHDAY and BYDAY let through, over
// every length and first weekday a month can have.
qint64 mostDaysInMonth(const QList<int> &monthDays, const QList<int> &days)
{
    // Without BYMONTHDAY a positioned BYDAY such as 2MO yields one day and a plain weekday at most
    // five; with neither list, only the start's own day.
    if (monthDays.isEmpty()) {
        if (days.isEmpty())
            return 1;
        qint64 most = 0;
        for (const int d : days)
            most += icalrecurrencetype_day_position(short(d)) != 0 ? 1 : 5;
        return most;
    }
    QSet<int> weekdays;
    for (const int d : days)
        weekdays.insert(weekdayOf(short(d)));
    qint64 most = 0;
    // Month days depend on the month, so every length and first weekday is tried and the largest
    // set kept; -1 in a 30-day month is 30 + 1 - 1 = 30, and the set counts 30 and -1 there once.
    for (int length = 28; length <= 31; ++length) {
        for (int firstWeekday = 0; firstWeekday < 7; ++firstWeekday) {
            QSet<int> hit;
            for (const int d : monthDays) {
                const int day = d > 0 ? d : length + 1 + d;
                if (day >= 1 && day <= length && (weekdays.isEmpty() || weekdays.contains((firstWeekday + day - 1) % 7)))
                    hit.insert(day);
            }
            most = qMax<qint64>(most, hit.size());
        }
    }
    return most;
}

// The most occurrences one period of a rule (its year, month, week or day)
// can hold: the set BYSETPOS picks from.
qint64 mostPerPeriod(const icalrecurrencetype &r)
{
    const QList<int> monthDays = byValues(r.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    const QList<int> days = byValues(r.by_day, ICAL_BY_DAY_SIZE);
    const QList<int> months = byValues(r.by_month, ICAL_BY_MONTH_SIZE);
    qint64 perPeriodDays = 1;
    switch (r.freq) {
    case ICAL_WEEKLY_RECURRENCE: {
        QSet<int> weekdays;
        for (const int d : days)
            weekdays.insert(weekdayOf(short(d)));
        perPeriodDays = qMax<qint64>(1, weekdays.size());
        break;
    }
    case ICAL_MONTHLY_RECURRENCE:
        perPeriodDays = mostDaysInMonth(monthDays, days);
        break;
    // A yearly rule's days: one per BYYEARDAY value, a whole year's 366 under BYWEEKNO, 1 per
    // positioned and 53 per plain BYDAY, else the month-day count times the months, or times 12
    // when BYMONTHDAY or BYDAY come without BYMONTH.
    case ICAL_YEARLY_RECURRENCE:
        if (!byValues(r.by_year_day, ICAL_BY_YEARDAY_SIZE).isEmpty()) {
            perPeriodDays = byValues(r.by_year_day, ICAL_BY_YEARDAY_SIZE).size();
        } else if (!byValues(r.by_week_no, ICAL_BY_WEEKNO_SIZE).isEmpty()) {
            perPeriodDays = 366;
        } else if (monthDays.isEmpty() && months.isEmpty() && !days.isEmpty()) {
            perPeriodDays = 0;
            for (const int d : days)
                perPeriodDays += icalrecurrencetype_day_position(short(d)) != 0 ? 1 : 53;
        } else {
            perPeriodDays = qMax<qint64>(1, months.size()) * mostDaysInMonth(monthDays, days)
                            * (months.isEmpty() && (!monthDays.isEmpty() || !days.isEmpty()) ? 12 : 1);
        }
        break;
    default:
        break;
    }
    // Times of day multiply the days, but BYHOUR only outside an hourly rule, whose period is one
    // hour: MONTHLY;BYDAY=MO,TU;BYHOUR=9,17 gives (5 + 5) × 2 = 20.
    qint64 times = countOf(r.by_second, ICAL_BY_SECOND_SIZE) * countOf(r.by_minute, ICAL_BY_MINUTE_SIZE);
    if (r.freq != ICAL_HOURLY_RECURRENCE)
        times *= countOf(r.by_hour, ICAL_BY_HOUR_SIZE);
    return perPeriodDays * times;
}

// Whether any day an hourly or daily rule reaches passes its date limits
// (BYMONTH, BYMONTHDAY, BYYEARDAY, BYDAY). The Gregorian calendar repeats
// every 400 years (146,097 days), so one cycle of steps answers it. libical
// would search for such a day inside one step, for seconds.
bool someDayPasses(const icalrecurrencetype &r, qint64 startWall)
{
    if (r.freq != ICAL_HOURLY_RECURRENCE && r.freq != ICAL_DAILY_RECURRENCE)
        return true;
    const QList<int> monthList = byValues(r.by_month, ICAL_BY_MONTH_SIZE);
    const QList<int> monthDays = byValues(r.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    // RFC 5545 has no BYYEARDAY for a daily rule; it is not taken as a limit.
    // libical 3.0 never meets a day counted from the year's end (-1) in an
    // hourly rule, and looks for one for seconds: such days are no match.
    QList<int> yearDays;
    if (r.freq == ICAL_HOURLY_RECURRENCE) {
        yearDays = byValues(r.by_year_day, ICAL_BY_YEARDAY_SIZE);
        // removeIf returns how many it dropped, so false comes only when every listed year day
        // counted from the year's end.
        if (!yearDays.isEmpty() && yearDays.removeIf([](int d) { return d < 0; }) > 0 && yearDays.isEmpty())
            return false;
    }
    const QList<int> dayList = byValues(r.by_day, ICAL_BY_DAY_SIZE);
    if (monthList.isEmpty() && monthDays.isEmpty() && yearDays.isEmpty() && dayList.isEmpty())
        return true;
    const qint64 interval = qMax<qint64>(1, r.interval);
    if (r.freq == ICAL_HOURLY_RECURRENCE && interval > 24)
        return true; // steps that skip days: not worth modelling
    // An hourly step of at most 24 hours lands on every day, so the walk goes day by day; a daily
    // rule moves by its interval.
    const qint64 dayStep = r.freq == ICAL_DAILY_RECURRENCE ? interval : 1;

    QSet<int> months;
    for (const int m : monthList)
        months.insert(icalrecurrencetype_month_month(short(m)));
    QSet<int> weekdays;
    for (const int d : dayList)
        weekdays.insert(weekdayOf(short(d)));
    static const int kMonthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const qint64 firstDay = floorDay(startWall);
    // 146,097 = 7 × 20,871, so weekdays repeat with the cycle as well, and that many steps of any
    // size meet every day the rule ever can.
    for (qint64 k = 0; k < 146097; ++k) {
        const qint64 day = firstDay + k * dayStep;
        int year, month, dayOfMonth, h, m, sec;
        WallClock::toFields(day * kDay, &year, &month, &dayOfMonth, &h, &m, &sec);
        if (!months.isEmpty() && !months.contains(month))
            continue;
        const bool leap = QDate::isLeapYear(year);
        // The + 7 keeps days before 1970 in range: day -1 gives (-1 + 7 + 4) % 7 = 3, a Wednesday.
        if (!weekdays.isEmpty() && !weekdays.contains(int(((day % 7) + 7 + 4) % 7))) // 1970-01-01 was a Thursday
            continue;
        const int length = kMonthLength[month - 1] + (month == 2 && leap);
        if (!monthDays.isEmpty() && std::none_of(monthDays.cbegin(), monthDays.cend(), [&](int d) {
                return d == dayOfMonth || d == dayOfMonth - length - 1;
            }))
            continue;
        if (!yearDays.isEmpty()) {
            const int yearDay = int(day - floorDay(WallClock::fromFields(year, 1, 1, 0, 0, 0))) + 1;
            const int yearLength = leap ? 366 : 365;
            if (std::none_of(yearDays.cbegin(), yearDays.cend(),
                             [&](int d) { return d == yearDay || d == yearDay - yearLength - 1; }))
                continue;
        }
        return true;
    }
    return false;
}

} // namespace

bool RuleChecks::canRecur(const icalrecurrencetype &r, const icaltimetype &start)
{
    static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const QList<int> monthDays = byValues(r.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    if (!monthDays.isEmpty()) {
        QList<int> months;
        for (const int m : byValues(r.by_month, ICAL_BY_MONTH_SIZE))
            months << icalrecurrencetype_month_month(short(m));
        // Without BYMONTH month 1 is checked, whose 31 days admit every month day but 0;
        // BYMONTH=4;BYMONTHDAY=31 finds only April's 30 and returns false.
        if (months.isEmpty())
            months = {1};
        bool some = false;
        for (const int m : std::as_const(months)) {
            for (const int d : monthDays)
                some |= m >= 1 && m <= 12 && d != 0 && qAbs(d) <= kMonthDays[m - 1];
        }
        if (!some)
            return false;
    }

    const QList<int> positions = byValues(r.by_set_pos, ICAL_BY_SETPOS_SIZE);
    if (!positions.isEmpty()) {
        // A position past the most one period holds never picks anything: BYSETPOS=11 with
        // MONTHLY;BYDAY=MO,TU, which holds at most 10, returns false.
        const qint64 most = mostPerPeriod(r);
        if (std::none_of(positions.cbegin(), positions.cend(), [&](int p) { return p != 0 && qAbs(p) <= most; }))
            return false;
    }
    if (!someDayPasses(r, WallClock::fromIcal(start)))
        return false;

    // A daily rule stepping whole weeks meets only its own weekday.
    const QList<int> days = byValues(r.by_day, ICAL_BY_DAY_SIZE);
    if (r.freq == ICAL_DAILY_RECURRENCE && !days.isEmpty()) {
        const int first = icaltime_day_of_week(start) - 1; // 0 is Sunday
        // Only the interval modulo 7 moves the weekday: INTERVAL=14 gives step 0 and reaches the
        // start's weekday alone, INTERVAL=3 reaches all seven.
        const int step = qMax<int>(1, r.interval) % 7;
        QSet<int> reached;
        for (int i = 0; i < 7; ++i)
            reached.insert((first + step * i) % 7);
        if (std::none_of(days.cbegin(), days.cend(), [&](int d) {
                return reached.contains(int(icalrecurrencetype_day_day_of_week(short(d))) - 1);
            }))
            return false;
    }
    return true;
}


// BYHOUR=9,17;BYMINUTE=0,30 gives 2 × 2 × 1 = 4 times a day; with no lists the product is 1.
qint64 RuleChecks::timesPerDay(const icalrecurrencetype &r)
{
    return countOf(r.by_hour, ICAL_BY_HOUR_SIZE) * countOf(r.by_minute, ICAL_BY_MINUTE_SIZE)
           * countOf(r.by_second, ICAL_BY_SECOND_SIZE);
}
