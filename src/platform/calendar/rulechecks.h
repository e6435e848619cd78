#pragma once

#include <QtGlobal>

#include <libical/ical.h>

// Checks of a recurrence rule made once, when its file is read. libical
// looks for a rule's next occurrence inside one call, which nothing can
// interrupt: a rule that can never produce one makes it search to the end
// of its calendar (seconds for "every 31 April", longer for an hourly one),
// and one with many times a day costs as much as a minutely rule. Such
// rules keep only their DTSTART.
namespace RuleChecks {

// Times of day (BYHOUR × BYMINUTE × BYSECOND) beyond which a rule counts
// as frequent as a minutely one.
constexpr qint64 kMaxTimesPerDay = 24;

qint64 timesPerDay(const icalrecurrencetype &r);

// False for the forms of rules that can never recur: month days no month
// has, BYSETPOS beyond the largest set the rule can make, hourly and daily
// rules whose date limits no day of a 400-year cycle passes, daily steps
// that never meet their weekday.
bool canRecur(const icalrecurrencetype &r, const icaltimetype &start);

} // namespace RuleChecks
