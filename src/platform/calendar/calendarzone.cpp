#include "calendarzone.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

#include <libical/ical.h>

namespace {

constexpr qint64 kDay = 86400;
// 400 Gregorian years: the calendar and the weekdays repeat after it.
constexpr qint64 kGregorianCycle = 146097 * kDay;
// libical expands a VTIMEZONE's changes up to the year asked for; later
// instants are moved back by whole cycles so that it never expands far.
const qint64 kDefinedZoneLimit = WallClock::fromFields(2300, 1, 1, 0, 0, 0);
const qint64 kTableFrom = WallClock::fromFields(1900, 1, 1, 0, 0, 0);
const qint64 kTableTo = WallClock::fromFields(2200, 1, 1, 0, 0, 0);

// Qt reads any text it cannot find as a POSIX rule ("Atlantis" is a zone
// at UTC), so only names in the zone database count.
bool isZoneName(const QByteArray &name)
{
    if (QTimeZone::isTimeZoneIdAvailable(name))
        return true;
    // The file first: a name no zone has (a file may bring thousands) costs
    // one stat, not an attempt of Qt's to open and read it.
    const QString folder = qEnvironmentVariable("TZDIR", QStringLiteral("/usr/share/zoneinfo"));
    return QFileInfo(folder + QLatin1Char('/') + QString::fromUtf8(name)).isFile() && QTimeZone(name).isValid();
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

namespace WallClock {

// Days from civil dates and back (H. Hinnant's public-domain algorithms).
qint64 fromFields(int year, int month, int day, int hour, int minute, int second)
{
    const qint64 y = qint64(year) - (month <= 2);
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 mp = (qint64(month) + 9) % 12;
    const qint64 doy = (153 * mp + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const qint64 days = era * 146097 + doe - 719468;
    return days * kDay + qint64(hour) * 3600 + qint64(minute) * 60 + second;
}

void toFields(qint64 wall, int *year, int *month, int *day, int *hour, int *minute, int *second)
{
    const qint64 days = floorDiv(wall, kDay);
    const qint64 rest = wall - days * kDay;
    const qint64 z = days + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 d = doy - (153 * mp + 2) / 5 + 1;
    const qint64 m = mp < 10 ? mp + 3 : mp - 9;
    *year = int(yoe + era * 400 + (m <= 2));
    *month = int(m);
    *day = int(d);
    *hour = int(rest / 3600);
    *minute = int(rest / 60 % 60);
    *second = int(rest % 60);
}

} // namespace WallClock

void CalendarZone::OffsetTable::build(const QTimeZone &timeZone)
{
    zone = timeZone;
    built = true;
    changes.clear();
    offsets.clear();
    const QDateTime from = QDateTime::fromSecsSinceEpoch(kTableFrom, Qt::UTC);
    before = zone.offsetFromUtc(from);
    const QTimeZone::OffsetDataList list = zone.transitions(from, QDateTime::fromSecsSinceEpoch(kTableTo, Qt::UTC));
    for (const QTimeZone::OffsetData &change : list) {
        changes << change.atUtc.toSecsSinceEpoch();
        offsets << change.offsetFromUtc;
    }
    // Qt lists only the changes its zone file spells out (up to 2037);
    // later ones follow from a rule it applies on each lookup. The table
    // ends there unless the zone keeps one offset after its last change.
    end = kTableTo;
    if (!changes.isEmpty()) {
        const int last = offsets.constLast();
        for (const qint64 later : {kDay * 40, kDay * 200, kDay * 365 * 50, kDay * 365 * 50 + kDay * 180}) {
            const qint64 at = changes.constLast() + later;
            if (zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(at, Qt::UTC)) != last)
                end = changes.constLast();
        }
    }
}

void CalendarZone::OffsetTable::extendTo(qint64 instant)
{
    const auto offset = [this](qint64 at) { return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(at, Qt::UTC)); };
    // Two weeks hold at most one change in every zone's rules; a change is
    // then found to the second by halving.
    constexpr qint64 kStep = 14 * kDay;
    const qint64 target = qMin(instant + kStep, kTableTo);
    qint64 at = end;
    int current = offset(at);
    while (at < target) {
        const qint64 next = at + kStep;
        const int then = offset(next);
        if (then != current) {
            qint64 low = at;
            qint64 high = next;
            while (high - low > 1) {
                const qint64 middle = low + (high - low) / 2;
                (offset(middle) == current ? low : high) = middle;
            }
            changes << high;
            offsets << then;
            current = then;
        }
        at = next;
    }
    end = at;
}

bool CalendarZone::OffsetTable::covers(qint64 instant) const
{
    return built && instant >= kTableFrom && instant < end;
}

int CalendarZone::OffsetTable::offsetAt(qint64 instant) const
{
    const auto after = std::upper_bound(changes.cbegin(), changes.cend(), instant);
    return after == changes.cbegin() ? before : offsets.at(after - changes.cbegin() - 1);
}

void CalendarZone::followSystemZone()
{
    // The table and the id are caches, so the shared constant may hold them.
    const CalendarZone *zone = local();
    const QByteArray id = QTimeZone::systemTimeZoneId();
    if (zone->m_table.built && id == zone->m_localId)
        return;
    zone->m_localId = id;
    const QTimeZone system = QTimeZone::systemTimeZone();
    if (system.isValid())
        zone->m_table.build(system);
    else
        zone->m_table = OffsetTable(); // no table: ask the C library each time
}

CalendarZone::CalendarZone(Kind kind)
    : m_kind(kind)
{
}

CalendarZone::CalendarZone(const QTimeZone &zone)
    : m_kind(System), m_system(zone)
{
}

CalendarZone::CalendarZone(icaltimezone *defined)
    : m_kind(Defined), m_defined(defined)
{
}

CalendarZone::~CalendarZone()
{
    if (m_defined)
        icaltimezone_free(m_defined, 1);
}

const CalendarZone *CalendarZone::utc()
{
    static const CalendarZone zone(Utc);
    return &zone;
}

const CalendarZone *CalendarZone::local()
{
    static const CalendarZone zone(Local);
    return &zone;
}

int CalendarZone::offsetAt(qint64 instant) const
{
    switch (m_kind) {
    case Utc:
        return 0;
    case Local:
        if (!m_table.built)
            return QDateTime::fromSecsSinceEpoch(instant, Qt::LocalTime).offsetFromUtc();
        return tableOffsetAt(instant);
    case System:
        if (!m_table.built)
            m_table.build(m_system);
        return tableOffsetAt(instant);
    case Defined: {
        if (instant > kDefinedZoneLimit)
            instant -= (floorDiv(instant - kDefinedZoneLimit, kGregorianCycle) + 1) * kGregorianCycle;
        icaltimetype t = icaltime_null_time();
        WallClock::toFields(instant, &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second);
        t.zone = icaltimezone_get_utc_timezone();
        return icaltimezone_get_utc_offset_of_utc_time(m_defined, &t, nullptr);
    }
    }
    return 0;
}

int CalendarZone::tableOffsetAt(qint64 instant) const
{
    if (m_table.built && instant >= m_table.end && instant < kTableTo)
        m_table.extendTo(instant);
    if (m_table.covers(instant))
        return m_table.offsetAt(instant);
    return m_table.zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(instant, Qt::UTC));
}

qint64 CalendarZone::toInstant(qint64 wall) const
{
    if (m_kind == Utc)
        return wall;
    // The offsets a day before and a day after cover any single change.
    const int before = offsetAt(wall - kDay);
    const int after = offsetAt(wall + kDay);
    const qint64 first = wall - before;
    if (before == after)
        return first;
    const qint64 second = wall - after;
    const bool firstFits = offsetAt(first) == before;
    const bool secondFits = offsetAt(second) == after;
    if (firstFits && secondFits)
        return qMin(first, second);
    if (secondFits)
        return second;
    return first; // fits, or the time falls into the gap
}

CalendarZones::CalendarZones() = default;
CalendarZones::~CalendarZones() = default;

const CalendarZone *CalendarZones::systemZone(const QByteArray &tzid)
{
    const auto known = m_system.constFind(tzid);
    if (known != m_system.cend())
        return *known;

    QList<QByteArray> names{tzid};
    const QByteArray windows = QTimeZone::windowsIdToDefaultIanaId(tzid);
    if (!windows.isEmpty())
        names << windows;
    // Prefixed names: try each tail after a slash.
    for (qsizetype slash = tzid.indexOf('/'); slash >= 0; slash = tzid.indexOf('/', slash + 1))
        names << tzid.mid(slash + 1);

    const CalendarZone *found = nullptr;
    for (const QByteArray &name : std::as_const(names)) {
        if (name.isEmpty() || name.contains("..") || name.startsWith('/'))
            continue;
        if (!isZoneName(name))
            continue;
        std::shared_ptr<CalendarZone> &owned = m_owned["system:" + name];
        if (!owned)
            owned = std::make_shared<CalendarZone>(QTimeZone(name));
        found = owned.get();
        break;
    }
    m_system.insert(tzid, found);
    return found;
}

const CalendarZone *CalendarZones::definedZone(const QByteArray &tzid, icalcomponent *vtimezone)
{
    char *text = icalcomponent_as_ical_string_r(vtimezone);
    const QByteArray key = tzid + '\0' + QByteArray(text ? text : "");
    free(text);
    const auto known = m_defined.constFind(key);
    if (known != m_defined.cend())
        return *known;

    icaltimezone *zone = icaltimezone_new();
    icalcomponent *definition = icalcomponent_new_clone(vtimezone);
    const CalendarZone *found = nullptr;
    if (icaltimezone_set_component(zone, definition)) {
        auto owned = std::make_shared<CalendarZone>(zone);
        m_owned.insert("defined:" + key, owned);
        found = owned.get();
    } else {
        icalcomponent_free(definition); // not taken by a zone without TZID
        icaltimezone_free(zone, 1);
    }
    m_defined.insert(key, found);
    return found;
}
