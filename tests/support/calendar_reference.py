#!/usr/bin/python3
"""Prints the occurrences of the events in an iCalendar file between two
instants, as Debian's python3-recurring-ical-events expands them, one line
each: start and end (seconds since the epoch) and the summary, tab-separated.

    calendar_reference.py FILE FROM TO

Floating times and whole days are read in the zone of the TZ variable.
Cancelled events and occurrences are left out. The caller applies its own
window rule to the start and end; FROM and TO only bound the expansion.
"""
import datetime
import sys

import icalendar
import recurring_ical_events


def local_zone():
    return datetime.datetime.now().astimezone().tzinfo


def instant(value):
    if isinstance(value, datetime.datetime):
        return int(value.timestamp())  # a naive datetime is local time
    return int(datetime.datetime(value.year, value.month, value.day).timestamp())


def main():
    path, start, stop = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, "rb") as f:
        calendars = icalendar.Calendar.from_ical(f.read(), multiple=True)
    # Aware bounds in the local zone make floating times local, too.
    zone = local_zone()
    span_start = datetime.datetime.fromtimestamp(start, zone)
    span_stop = datetime.datetime.fromtimestamp(stop, zone)
    events = []
    for calendar in calendars:
        events += recurring_ical_events.of(calendar).between(span_start, span_stop)
    lines = []
    for event in events:
        if str(event.get("STATUS", "")).upper() == "CANCELLED":
            continue
        begin = event["DTSTART"].dt
        if "DTEND" in event:
            end = instant(event["DTEND"].dt)
        elif "DURATION" in event:
            end = instant(begin + event["DURATION"].dt)
        elif isinstance(begin, datetime.datetime):
            end = instant(begin)
        else:
            end = instant(begin + datetime.timedelta(days=1))
        lines.append((instant(begin), end, str(event.get("SUMMARY", ""))))
    for begin, end, summary in sorted(lines):
        print(f"{begin}\t{end}\t{summary}")


if __name__ == "__main__":
    main()
