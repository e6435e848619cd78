// The text of a calendar file: read into series and expanded over a day,
// a year and the longest window the service can ask for.

#include "platform/calendar/icalreader.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    static CalendarZones zones; // as in the service: each zone is built once
    CalendarZone::followSystemZone();
    QStringList problems;
    const QList<CalendarSeries> series = IcalReader(zones).read(text, &problems);

    const qint64 now = 1765800000; // a fixed instant keeps runs repeatable
    const qint64 windows[][2] = {{now, now + 86400}, {now - 365 * 86400, now + 365 * 86400}, {now, now + qint64(INT_MAX) * 60}};
    for (const CalendarSeries &s : series) {
        for (const auto &window : windows) {
            QList<CalendarOccurrence> found;
            s.expand(window[0], window[1], &found);
            for (const CalendarOccurrence &o : std::as_const(found))
                o.entry->reminderMinutes(o.start, o.end, o.once);
        }
    }
    return 0;
}
