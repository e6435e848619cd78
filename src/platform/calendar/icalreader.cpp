/*
 * Turns the text of one iCalendar file into CalendarSeries, one per UID. read() builds an outline
 * of text pieces and parses the VTIMEZONEs first, keeping them by TZID for the whole file. It then
 * resolves each calendar's X-WR-TIMEZONE and groups event pieces by UID, parsing, reading and
 * freeing one group at a time. readSeries chooses the master with its rules, RDATEs and EXDATEs,
 * then the overrides; readEntry, readTime and timeIn read one VEVENT, one time property and the
 * zone of one time. Problems go through note(), without repeats and up to a cap, into the caller's
 * list for the length of one read().
 */
#include "icalreader.h"

#include "icaltext.h"
#include "rulechecks.h"

#include <QDate>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kDay = 86400;

qint64 floorDay(qint64 wall)
{
    // Division rounded toward minus infinity, so walls before 1970 fall on their own day: -1 /
    // 86400 is 0 and -1 % 86400 is -1, so the result is 0 - 1 = -1, the day before the epoch.
    return wall / kDay - (wall % kDay < 0);
}

// Dates a calendar can mean; anything else is damage.
bool isSensible(const icaltimetype &t)
{
    // Years 1 to 9999 on a real calendar date; a second of 60 lets a leap second through, and
    // date-only values skip the time checks.
    if (icaltime_is_null_time(t) || t.year < 1 || t.year > 9999 || !QDate::isValid(t.year, t.month, t.day))
        return false;
    return t.is_date || (t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second <= 60);
}

QByteArray componentText(icalcomponent *c)
{
    // The _r call returns a string the caller frees; the copy is taken before the free, and a null
    // result gives an empty array.
    char *text = icalcomponent_as_ical_string_r(c);
    const QByteArray copy(text ? text : "");
    free(text);
    return copy;
}

QString shortened(const QByteArray &text)
{
    // At most the first 64 bytes go into a message, with an ellipsis when there was more, so a
    // huge name from a file cannot swell the problem list.
    const QString s = QString::fromUtf8(text.left(64));
    return text.size() > 64 ? s + QStringLiteral("…") : s;
}

// RRULEs of one event: RFC 5545 asks for one; more than a few is damage.
constexpr int kMaxRulesPerEvent = 8;
// Distinct problems listed for one file.
constexpr int kMaxProblems = 20;

// An event never needs more than one alarm of each kind: the reminder is
// the earliest, and the earliest of each kind holds it. A file with
// thousands of VALARMs per event costs no more than one with three.
void keepEarliest(QList<CalendarAlarm> *alarms, const CalendarAlarm &alarm)
{
    // One alarm is kept per value of related. Absolute alarms compare instants, relative ones
    // compare offsets: an offset of -900 replaces one of -300, since 15 minutes before rings
    // earlier than 5.
    for (CalendarAlarm &kept : *alarms) {
        if (kept.related != alarm.related)
            continue;
        if (alarm.related == CalendarAlarm::Absolute ? alarm.at.instant() < kept.at.instant() : alarm.offset < kept.offset)
            kept = alarm;
        return;
    }
    alarms->append(alarm);
}

bool isOverride(icalcomponent *event)
{
    return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

} // namespace

// One UID's text pieces, gathered before any is parsed. events points into trees owned by read()'s
// loop, so it is used only while that group is read.
struct IcalReader::Group
{
    QByteArray uid;
    const CalendarZone *floating; // the calendar's X-WR-TIMEZONE, or the machine's zone
    QList<IcalText::Piece> pieces;
    QList<icalcomponent *> events; // parsed while the group is read
};

namespace {
using Tree = std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)>;

// The component itself when it is of the kind, else its first child of it.
icalcomponent *firstOf(icalcomponent *root, icalcomponent_kind kind)
{
    // A parsed piece may be the component itself or a wrapper around it; a null tree gives null.
    if (!root || icalcomponent_isa(root) == kind)
        return root;
    return icalcomponent_get_first_component(root, kind);
}
} // namespace

// An empty name and a name no zone resolves both float in the machine's zone; only the second is
// noted.
const CalendarZone *IcalReader::floatingZoneFor(const QByteArray &tzid)
{
    if (tzid.isEmpty())
        return CalendarZone::local();
    if (const CalendarZone *zone = zoneFor(tzid))
        return zone;
    note(QStringLiteral("unknown X-WR-TIMEZONE \"%1\"; floating times are read in the local zone").arg(shortened(tzid)));
    return CalendarZone::local();
}

IcalReader::IcalReader(CalendarZones &zones)
    : m_zones(zones)
{
}

void IcalReader::note(const QString &problem)
{
    // Nothing is kept outside read(), where m_problems is null, and a problem already listed is
    // not listed again.
    if (!m_problems || m_noted.contains(problem))
        return;
    // A hostile file can name thousands of distinct problems (a new unknown
    // zone in every event); a few tell what is wrong with it.
    if (m_noted.size() >= kMaxProblems) {
        // m_noted reaches kMaxProblems just once; the notice then makes it kMaxProblems + 1, so it
        // is added once and every later problem returns here.
        if (m_noted.size() == kMaxProblems) { // said once; it counts as one more
            const QString more = QStringLiteral("more problems than these %1; the rest are not listed").arg(kMaxProblems);
            m_noted.insert(more);
            m_problems->append(more);
        }
        return;
    }
    m_noted.insert(problem);
    m_problems->append(problem);
}

QList<CalendarSeries> IcalReader::read(const QByteArray &text, QStringList *problems)
{
    m_problems = problems;
    QList<CalendarSeries> result;
    // Pieces are cut from the split text, so every parse below is given split, never text.
    const QByteArray split = IcalText::withDateListsSplit(text);
    const IcalText::Outline outline = IcalText::outline(split);
    if (outline.deepest > IcalText::kMaxNesting) {
        note(QStringLiteral("components nested deeper than %1 levels; the file is not read").arg(IcalText::kMaxNesting));
        return result;
    }
    // timeZoneNames has one entry per calendar, since piece.calendar indexes the list built from
    // it; with no calendar and no event there is nothing to read.
    if (outline.timeZoneNames.isEmpty() && outline.events.isEmpty()) {
        note(QStringLiteral("no iCalendar data"));
        return result;
    }

    // The file's VTIMEZONEs stay parsed while its events are read.
    std::vector<Tree> zoneTrees;
    for (const IcalText::Piece &piece : outline.timezones) {
        Tree tree(IcalText::parse(split, piece), &icalcomponent_free);
        icalcomponent *zone = firstOf(tree.get(), ICAL_VTIMEZONE_COMPONENT);
        icalproperty *tzid = zone ? icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY) : nullptr;
        const char *name = tzid ? icalproperty_get_tzid(tzid) : nullptr;
        // The first VTIMEZONE of each TZID wins; later ones with the same name are parsed but
        // never looked up.
        if (name && !m_vtimezones.contains(name))
            m_vtimezones.insert(name, zone);
        // Every tree is kept, used or not, and all are freed when read() returns.
        zoneTrees.push_back(std::move(tree));
    }
    QList<const CalendarZone *> floating;
    for (const QByteArray &name : outline.timeZoneNames)
        floating << floatingZoneFor(name);

    // The events of one UID together, in the order the file first names
    // them; each group is parsed, read and freed before the next.
    QList<Group> groups;
    QHash<QByteArray, qsizetype> groupOf;
    for (const IcalText::Piece &piece : outline.events) {
        QByteArray key = piece.uid;
        if (key.isEmpty()) { // ids that survive a restart, from what the event says
            // A piece whose outline found no UID is parsed here only to get a key; the tree is
            // freed at the end of this block.
            const Tree tree(IcalText::parse(split, piece), &icalcomponent_free);
            icalcomponent *event = firstOf(tree.get(), ICAL_VEVENT_COMPONENT);
            const char *uid = event ? icalcomponent_get_uid(event) : nullptr;
            key = uid && *uid ? QByteArray(uid)
                              : "no-uid-" + QByteArray::number(uint(calendarStableId(event ? componentText(event) : QByteArray())), 16);
        }
        auto found = groupOf.constFind(key);
        if (found == groupOf.cend()) {
            found = groupOf.insert(key, groups.size());
            // Events outside any calendar, with a negative piece.calendar, float in the machine's
            // zone; otherwise the first piece of a UID sets the group's calendar zone.
            groups.append({key, piece.calendar >= 0 ? floating.at(piece.calendar) : CalendarZone::local(), {}, {}});
        }
        groups[*found].pieces << piece;
    }

    result.reserve(groups.size());
    for (Group &group : groups) {
        // This group's trees are freed at the end of the iteration, so only one group is ever
        // parsed at a time.
        std::vector<Tree> trees;
        for (const IcalText::Piece &piece : std::as_const(group.pieces)) {
            Tree tree(IcalText::parse(split, piece), &icalcomponent_free);
            if (icalcomponent *event = firstOf(tree.get(), ICAL_VEVENT_COMPONENT))
                group.events << event;
            trees.push_back(std::move(tree));
        }
        // The UID as libical reads it (unescaped), as the ids have always used it.
        if (!group.events.isEmpty()) {
            if (const char *uid = icalcomponent_get_uid(group.events.first()); uid && *uid)
                group.uid = uid;
        }
        CalendarSeries series;
        readSeries(group, &series);
        // A group in which no event could be read, neither as master nor as override, gives no
        // series.
        if (series.hasMaster || !series.overrides.isEmpty())
            result << std::move(series);
    }
    // Reset so the reader can take another file: the VTIMEZONE pointers would point into freed
    // trees once zoneTrees goes on return, and the next problems belong to the next caller's list.
    m_vtimezones.clear();
    m_problems = nullptr;
    m_noted.clear();
    return result;
}

void IcalReader::readSeries(Group &group, CalendarSeries *series)
{
    series->uid = group.uid;

    // Of several VEVENTs for the same series, the newest (SEQUENCE) counts.
    icalcomponent *master = nullptr;
    // The entry is read before SEQUENCE is compared, so an event without a valid start never
    // displaces a valid master. Only a strictly lower SEQUENCE is skipped, so on a tie the later
    // event in the file counts.
    for (icalcomponent *event : std::as_const(group.events)) {
        if (isOverride(event))
            continue;
        CalendarEntry entry;
        if (!readEntry(event, group.floating, &entry)) {
            note(QStringLiteral("skipping an event without a valid start"));
            continue;
        }
        const int sequence = icalcomponent_get_sequence(event);
        if (master && sequence < series->sequence)
            continue;
        master = event;
        series->hasMaster = true;
        series->sequence = sequence;
        series->master = std::move(entry);
    }

    // Floating times inside a series are read in the frame of its start.
    const CalendarZone *frame = series->hasMaster ? series->master.start.zone : group.floating;
    if (master) {
        int rrules = 0;
        for (icalproperty *p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
            // Every RRULE counts, including those skipped below.
            if (++rrules > kMaxRulesPerEvent) {
                note(QStringLiteral("an event with more than %1 RRULEs; only the first %1 are read").arg(kMaxRulesPerEvent));
                break;
            }
            CalendarRule rule;
            rule.rule = icalproperty_get_rrule(p);
            const char *scale = rule.rule.rscale;
            rule.rule.rscale = nullptr; // owned by the property, which goes away
            if (rule.rule.freq == ICAL_NO_RECURRENCE) {
                note(QStringLiteral("skipping a recurrence rule that cannot be read"));
                continue;
            }
            if (scale && qstricmp(scale, "GREGORIAN") != 0) {
                note(QStringLiteral("skipping a recurrence rule in the %1 calendar scale").arg(QString::fromUtf8(scale)));
                continue;
            }
            if (rule.rule.freq == ICAL_SECONDLY_RECURRENCE || rule.rule.freq == ICAL_MINUTELY_RECURRENCE) {
                // No calendar event recurs that often; libical may also loop
                // for long inside one step of such a rule.
                note(QStringLiteral("skipping a rule that recurs every minute or second"));
                continue;
            }
            if (RuleChecks::timesPerDay(rule.rule) > RuleChecks::kMaxTimesPerDay) {
                note(QStringLiteral("skipping a rule that recurs more than %1 times a day").arg(RuleChecks::kMaxTimesPerDay));
                continue;
            }
            // The check takes the master's start, in libical's form, as the rule's start.
            if (!RuleChecks::canRecur(rule.rule, WallClock::toIcal(series->master.start.wall, series->master.start.isDate))) {
                note(QStringLiteral("skipping a recurrence rule that can never recur"));
                continue;
            }
            // UNTIL is kept apart as a CalendarTime in the series' frame and is always cleared in
            // the stored rule. Having no TZID of its own, a non-UTC UNTIL floats in the frame, and
            // an UNTIL that is not sensible is dropped, leaving the rule without an end.
            if (!icaltime_is_null_time(rule.rule.until) && isSensible(rule.rule.until)) {
                rule.hasUntil = true;
                rule.until = timeIn(rule.rule.until, nullptr, frame);
            }
            rule.rule.until = icaltime_null_time();
            series->rules << rule;
        }
        for (icalproperty *p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
            CalendarRdate rdate;
            // An RDATE may be a period; readTime then also gives the period's length.
            if (readTime(p, frame, &rdate.start, &rdate.duration))
                series->rdates << rdate;
        }
        for (icalproperty *p = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
            CalendarTime exdate;
            if (readTime(p, frame, &exdate))
                series->exdates << exdate;
        }
    }

    // sequences runs in step with series->overrides, holding each override's SEQUENCE at the same
    // index.
    QHash<qint64, int> overrideAt; // recurrence instant -> index, newest wins
    QList<int> sequences;
    for (icalcomponent *event : std::as_const(group.events)) {
        icalproperty *rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
        if (!rid)
            continue;
        CalendarOverride o;
        if (!readTime(rid, frame, &o.recurrenceId)) {
            note(QStringLiteral("skipping a changed occurrence without a valid RECURRENCE-ID"));
            continue;
        }
        if (series->hasMaster && series->master.start.isDate && !o.recurrenceId.isDate) {
            // An all-day series changed by a client that names the occurrence
            // by a time (Outlook: midnight in its own zone, others: midnight
            // UTC): the occurrence is the date it names, read where it was written.
            o.recurrenceId.wall = floorDay(o.recurrenceId.wall) * kDay;
            o.recurrenceId.isDate = true;
            o.recurrenceId.zone = CalendarZone::local();
        }
        if (icalparameter *range = icalproperty_get_first_parameter(rid, ICAL_RANGE_PARAMETER))
            o.thisAndFuture = icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
        if (!readEntry(event, group.floating, &o.entry)) {
            // No start of its own: it stays where the series put it.
            o.entry.start = o.recurrenceId;
            o.entry.duration = series->master.duration;
        }
        const int sequence = icalcomponent_get_sequence(event);
        // Overrides are matched by the instant their RECURRENCE-ID names, so the same occurrence
        // written in two zones counts once. A higher or equal SEQUENCE replaces the earlier
        // override in place, so on a tie the later one in the file wins.
        const qint64 at = o.recurrenceId.instant();
        const auto known = overrideAt.constFind(at);
        if (known != overrideAt.cend()) {
            if (sequence < sequences.at(*known))
                continue;
            series->overrides[*known] = std::move(o);
            sequences[*known] = sequence;
            continue;
        }
        overrideAt.insert(at, int(series->overrides.size()));
        series->overrides << std::move(o);
        sequences << sequence;
    }
}

bool IcalReader::readEntry(icalcomponent *event, const CalendarZone *floating, CalendarEntry *entry)
{
    icalproperty *dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!dtstart || !readTime(dtstart, floating, &entry->start))
        return false;
    const char *summary = icalcomponent_get_summary(event);
    entry->subject = QString::fromUtf8(summary ? summary : "");
    entry->cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;

    // With no DURATION or readable DTEND, a date-only start lasts one day and a timed one lasts
    // zero. DURATION is checked first, so it wins over DTEND.
    entry->duration = entry->start.isDate ? kDay : 0;
    CalendarTime end;
    if (icalproperty *p = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        entry->duration = icaldurationtype_as_int(icalproperty_get_duration(p));
    } else if (icalproperty *p = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY); p && readTime(p, floating, &end)) {
        // Within one zone or for dates, the length is counted in wall time; across zones it is
        // counted in instants. A start of 09:00 in Berlin and an end of 09:00 in London are 3600
        // seconds apart while both keep standard time.
        if (end.isDate || end.zone == entry->start.zone)
            entry->duration = end.wall - entry->start.wall;
        else
            entry->duration = end.instant() - entry->start.instant();
    }
    // An end before the start, or a negative DURATION, gives a length of zero.
    entry->duration = qMax<qint64>(0, entry->duration);

    for (icalcomponent *alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT)) {
        icalproperty *trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!trigger)
            continue;
        const icaltriggertype t = icalproperty_get_trigger(trigger);
        CalendarAlarm a;
        // An absolute trigger that is not sensible is dropped. One without a TZID or Z is read as
        // UTC, since UTC is the floating zone passed.
        if (!icaltime_is_null_time(t.time)) {
            if (!isSensible(t.time))
                continue;
            a.related = CalendarAlarm::Absolute;
            a.at = timeIn(t.time, trigger, CalendarZone::utc());
        } else {
            icalparameter *related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
            a.related = related && icalparameter_get_related(related) == ICAL_RELATED_END ? CalendarAlarm::End
                                                                                         : CalendarAlarm::Start;
            // Seconds from the start or end, negative when the alarm rings before it.
            a.offset = icaldurationtype_as_int(t.duration);
        }
        keepEarliest(&entry->alarms, a);
    }
    return true;
}

bool IcalReader::readTime(icalproperty *property, const CalendarZone *floating, CalendarTime *time, qint64 *periodLength)
{
    const icalvalue *value = icalproperty_get_value(property);
    if (!value)
        return false;
    icaltimetype t = icaltime_null_time();
    icalperiodtype period = icalperiodtype_null_period();
    switch (icalvalue_isa(value)) {
    case ICAL_DATE_VALUE:
    case ICAL_DATETIME_VALUE:
        t = icalvalue_get_datetime(value);
        break;
    // In a date-time-or-period value, the date-time is used when present; only when it is null is
    // the period read.
    case ICAL_DATETIMEPERIOD_VALUE: {
        const icaldatetimeperiodtype dp = icalvalue_get_datetimeperiod(value);
        if (icaltime_is_null_time(dp.time))
            period = dp.period;
        else
            t = dp.time;
        break;
    }
    case ICAL_PERIOD_VALUE:
        period = icalvalue_get_period(value);
        break;
    default:
        return false;
    }
    if (!icaltime_is_null_time(period.start))
        t = period.start;
    if (!isSensible(t))
        return false;
    *time = timeIn(t, property, floating);
    // The length is set only for periods: from their end when that is sensible, else from their
    // duration, never below zero. Otherwise the caller's value is left as it was.
    if (periodLength && !icaltime_is_null_time(period.start)) {
        if (isSensible(period.end))
            *periodLength = qMax<qint64>(0, timeIn(period.end, property, floating).instant() - time->instant());
        else
            *periodLength = qMax(0, icaldurationtype_as_int(period.duration));
    }
    return true;
}

CalendarTime IcalReader::timeIn(const icaltimetype &t, icalproperty *property, const CalendarZone *floating)
{
    CalendarTime time;
    time.wall = WallClock::fromIcal(t);
    time.isDate = t.is_date;
    // Dates are always read in the machine's zone, whatever TZID they carry; UTC times are read in
    // UTC, times without a TZID in the caller's floating zone, and times with an unknown TZID in
    // the machine's zone, with a note.
    if (t.is_date) {
        time.zone = CalendarZone::local();
        return time;
    }
    if (icaltime_is_utc(t)) {
        time.zone = CalendarZone::utc();
        return time;
    }
    icalparameter *tzid = property ? icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER) : nullptr;
    const char *name = tzid ? icalparameter_get_tzid(tzid) : nullptr;
    if (!name || !*name) {
        time.zone = floating;
        return time;
    }
    const CalendarZone *zone = zoneFor(name);
    if (!zone) {
        note(QStringLiteral("unknown time zone \"%1\"; its times are read as floating").arg(shortened(name)));
        zone = CalendarZone::local();
    }
    time.zone = zone;
    return time;
}

const CalendarZone *IcalReader::zoneFor(const QByteArray &tzid)
{
    // The system's rules come first, then the file's VTIMEZONE of that name; the result is null
    // when neither knows it. m_vtimezones is filled only during read().
    if (const CalendarZone *zone = m_zones.systemZone(tzid))
        return zone;
    if (icalcomponent *vtimezone = m_vtimezones.value(tzid))
        return m_zones.definedZone(tzid, vtimezone);
    return nullptr;
}
