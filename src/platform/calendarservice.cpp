/*
 * Reads the calendar files at a path with libical and lists the occurrences that start inside a
 * time window. events parses each file whole, first gathers the (UID, original start) pairs that
 * RECURRENCE-ID components replace, then expands each VEVENT through
 * icalcomponent_foreach_recurrence into collect, which shares one Search with it: the per-event
 * fields are set before each expansion, while found and overridden carry over between events and
 * files. Problems are logged through noteProblem, each text once.
 */
#include "calendarservice.h"

#include "common/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <libical/ical.h>

#include <algorithm>
#include <memory>

namespace {

// Files larger than this are no calendar we can read in one go.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// A small stable hash (FNV-1a), so ids stay the same across runs.
int stableId(const QByteArray &text)
{
    // FNV-1a over the bytes with its 32-bit offset basis and prime; the mask drops the top bit so
    // the id is a non-negative int.
    quint32 hash = 2166136261u;
    for (const char c : text) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return int(hash & 0x7fffffff);
}

bool isFloating(const icaltimetype &t)
{
    return t.is_date || (!icaltime_is_utc(t) && t.zone == nullptr);
}

// A span start from libical as a local date-time. Floating times and whole
// days mean the same wall-clock time wherever the phone is.
QDateTime localStart(time_t spanStart, bool floating)
{
    if (!floating)
        return QDateTime::fromSecsSinceEpoch(qint64(spanStart)).toLocalTime();
    // The seconds are read back as UTC fields and those fields taken as local time: a span start
    // of 09:00 UTC shows as 09:00 local.
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(qint64(spanStart), Qt::UTC);
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

time_t utcSeconds(const icaltimetype &t)
{
    // A time with no zone, floating ones included, is converted as if it were UTC.
    return icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone());
}

// Minutes before the start of the first alarm that rings before it.
int reminderMinutes(icalcomponent *event)
{
    for (icalcomponent *alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT)) {
        icalproperty *trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!trigger)
            continue;
        icalparameter *related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
        if (related && icalparameter_get_related(related) == ICAL_RELATED_END)
            continue;
        const icaltriggertype t = icalproperty_get_trigger(trigger);
        if (!icaltime_is_null_time(t.time))
            continue; // an absolute time is no relative trigger
        // A trigger of -PT15M is -900 seconds, so 15 minutes; a zero or positive offset rings at
        // or after the start, and the loop moves on to the next alarm, ending at 0 when none
        // qualifies.
        const int seconds = icaldurationtype_as_int(t.duration);
        if (seconds < 0)
            return -seconds / 60;
    }
    return 0;
}

// Expanding a rule of minutes or seconds from an old start would take
// millions of steps; no calendar event on a watch recurs that often.
bool recursTooOften(icalcomponent *event)
{
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE)
            return true;
    }
    return false;
}

struct Search
{
    time_t from;
    time_t to;
    QSet<QPair<QByteArray, qint64>> overridden; // (uid, original start) replaced elsewhere
    QList<CalendarEvent> found;
    int accountId = 0;
    bool skipOverridden = false;
    icalcomponent *current = nullptr;
    QByteArray uid;
    bool floating = false;
    int reminder = 0;
    QString subject;
};

void collect(icalcomponent *, icaltime_span *span, void *data)
{
    auto *search = static_cast<Search *>(data);
    // Both ends of [from, to] are included; this undoes the two-day widening of the window handed
    // to libical.
    if (span->start < search->from || span->start > search->to)
        return;
    // Only a series skips its replaced occurrences; a RECURRENCE-ID event is the replacement and
    // is kept.
    if (search->skipOverridden && search->overridden.contains({search->uid, qint64(span->start)}))
        return;
    CalendarEvent event;
    event.subject = search->subject;
    event.startTime = localStart(span->start, search->floating);
    event.reminder = search->reminder;
    event.accountId = search->accountId;
    // Hashing the UID with the occurrence's start gives each occurrence of a series its own id,
    // the same on every read.
    event.id = stableId(search->uid + '@' + QByteArray::number(qint64(span->start)));
    search->found << event;
}

} // namespace

CalendarService::CalendarService(const QString &path)
    : m_path(path)
{
}

void CalendarService::noteProblem(const QString &problem)
{
    // Each distinct text is logged once per service object, however often events runs.
    if (m_reported.contains(problem))
        return;
    m_reported.insert(problem);
    qCInfo(lcCalendar).noquote() << problem;
}

QStringList CalendarService::files()
{
    const QFileInfo info(m_path);
    // The path may name one file, taken whatever its extension, or a directory whose readable .ics
    // files are read in name order.
    if (info.isFile())
        return {m_path};
    if (!info.isDir()) {
        noteProblem(QStringLiteral("No calendar at %1; no events").arg(m_path));
        return {};
    }
    QStringList found;
    const QDir dir(m_path);
    for (const QString &name : dir.entryList({QStringLiteral("*.ics")}, QDir::Files | QDir::Readable, QDir::Name))
        found << dir.filePath(name);
    return found;
}

QList<CalendarEvent> CalendarService::events(const QDateTime &start, const QDateTime &end)
{
    Search search;
    search.from = time_t(start.toSecsSinceEpoch());
    search.to = time_t(end.toSecsSinceEpoch());
    // libical compares whole UTC days for floating times; widen, then filter.
    const icaltimetype windowStart = icaltime_from_timet_with_zone(search.from - 2 * 86400, 0, icaltimezone_get_utc_timezone());
    const icaltimetype windowEnd = icaltime_from_timet_with_zone(search.to + 2 * 86400, 0, icaltimezone_get_utc_timezone());

    for (const QString &file : files()) {
        QFile f(file);
        if (f.size() > kMaxFileBytes || !f.open(QIODevice::ReadOnly)) {
            noteProblem(QStringLiteral("Cannot read the calendar file %1").arg(file));
            continue;
        }
        const QByteArray text = f.readAll();
        std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)> root(
            icalparser_parse_string(text.constData()), &icalcomponent_free);
        if (!root || (icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT
                      && icalcomponent_isa(root.get()) != ICAL_VEVENT_COMPONENT)) {
            noteProblem(QStringLiteral("%1 is no iCalendar file").arg(file));
            continue;
        }
        // The id comes from the file name alone, so every event of a file shares it.
        search.accountId = stableId(QFileInfo(file).fileName().toUtf8());

        QList<icalcomponent *> vevents;
        if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT)
            vevents << root.get();
        for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT))
            vevents << c;

        // Occurrences that were moved or changed stand as their own VEVENT.
        for (icalcomponent *c : std::as_const(vevents)) {
            // This pass covers every VEVENT before any is expanded, since a series may come before
            // its moved occurrences; the set is not cleared between files, so an override in one
            // file also hides the occurrence of a series in a later one.
            const icaltimetype rid = icalcomponent_get_recurrenceid(c);
            if (!icaltime_is_null_time(rid) && icalcomponent_get_uid(c))
                search.overridden.insert({QByteArray(icalcomponent_get_uid(c)), qint64(utcSeconds(rid))});
        }
        for (icalcomponent *c : std::as_const(vevents)) {
            if (recursTooOften(c)) {
                noteProblem(QStringLiteral("Skipping an event in %1 that recurs every minute or second").arg(file));
                continue;
            }
            const icaltimetype dtstart = icalcomponent_get_dtstart(c);
            if (icaltime_is_null_time(dtstart) || !icaltime_is_valid_time(dtstart)) {
                noteProblem(QStringLiteral("Skipping an event without a valid start in %1").arg(file));
                continue;
            }
            const char *uid = icalcomponent_get_uid(c);
            const char *summary = icalcomponent_get_summary(c);
            // Without a UID the component's address is used, distinct only among the components
            // alive in this read.
            search.uid = uid ? QByteArray(uid) : QByteArray::number(qintptr(c));
            search.subject = QString::fromUtf8(summary ? summary : "");
            search.floating = isFloating(dtstart);
            search.reminder = reminderMinutes(c);
            search.skipOverridden = icaltime_is_null_time(icalcomponent_get_recurrenceid(c));
            icalcomponent_foreach_recurrence(c, windowStart, windowEnd, collect, &search);
        }
    }
    // stable_sort keeps file and component order among occurrences with the same start.
    std::stable_sort(search.found.begin(), search.found.end(),
                     [](const CalendarEvent &a, const CalendarEvent &b) { return a.startTime < b.startTime; });
    return search.found;
}
