#!/usr/bin/python3
"""Times Debian's python3-recurring-ical-events on a folder of .ics files:
two searches of the window [FROM, TO] (seconds since the epoch), each
reading every file, as the reference has no cache between searches.

    calendar_reference_bench.py FOLDER FROM TO

Prints: first-search milliseconds, repeated-search milliseconds, occurrences.
"""
import datetime
import os
import sys
import time

import icalendar
import recurring_ical_events


def search(folder, start, stop):
    found = 0
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".ics"):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            calendar = icalendar.Calendar.from_ical(f.read())
        found += len(recurring_ical_events.of(calendar).between(start, stop))
    return found


def main():
    folder = sys.argv[1]
    zone = datetime.datetime.now().astimezone().tzinfo
    start = datetime.datetime.fromtimestamp(int(sys.argv[2]), zone)
    stop = datetime.datetime.fromtimestamp(int(sys.argv[3]), zone)
    times = []
    for _ in range(2):
        began = time.perf_counter()
        found = search(folder, start, stop)
        times.append((time.perf_counter() - began) * 1000)
    print(f"{times[0]:.0f} {times[1]:.0f} {found}")


if __name__ == "__main__":
    main()
