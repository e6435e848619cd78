// Calendar searches: 10,000 events in ten files; a synced folder of 5,000
// one-event files, each with its own VTIMEZONE, first and repeated search,
// next to Debian's python3-recurring-ical-events on the same folder; the
// worst recurrence rule over the longest window. The folder figures are
// printed as table rows of their own.

#include "platform/calendar/calendarsearch.h"
#include "platform/calendar/calendarservice.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <climits>
#include <cstdio>

namespace {

// A zone's TZID paired with the VTIMEZONE block that defines it, so each synced file can carry its
// own definition next to its event.
struct Zone
{
    const char *tzid;
    const char *vtimezone;
};

// Four zones: three with yearly summer-time rules, and one with a single STANDARD part whose
// offset never changes. writeSyncedFolder takes them in turn by file number.
const Zone kZones[] = {
    {"Europe/Berlin",
     "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nX-LIC-LOCATION:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\n"
     "TZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
     "END:DAYLIGHT\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
     "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"},
    {"America/New_York",
     "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
     "TZNAME:EDT\r\nDTSTART:20070311T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
     "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\nDTSTART:20071104T020000\r\n"
     "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"},
    {"Europe/London",
     "BEGIN:VTIMEZONE\r\nTZID:Europe/London\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0100\r\n"
     "TZNAME:BST\r\nDTSTART:19810329T010000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
     "BEGIN:STANDARD\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0000\r\nTZNAME:GMT\r\nDTSTART:19961027T020000\r\n"
     "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"},
    {"Asia/Tokyo",
     "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\nTZNAME:JST\r\n"
     "DTSTART:19700101T000000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"},
};

// One event per file, as calendar sync tools keep them: spread over two
// years around now, every tenth one recurring.
void writeSyncedFolder(const QString &folder, int files)
{
    // Local now anchors the event dates, and an hour before it becomes every file's modification
    // time.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime anHourAgo = now.addSecs(-3600);
    // The rules for the recurring tenth of the files, taken in turn: weekly on three days, daily
    // with a count, monthly on the nth weekday, and fortnightly with an end.
    const char *rules[] = {"RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\n", "RRULE:FREQ=DAILY;COUNT=400\r\n",
                           "RRULE:FREQ=MONTHLY;BYDAY=2TH\r\n", "RRULE:FREQ=WEEKLY;INTERVAL=2;UNTIL=20301231T000000Z\r\n"};
    for (int i = 0; i < files; ++i) {
        // File i uses zone i % 4. Recurring files have i a multiple of 10, so for them only
        // indexes 0 and 2 come up: every recurring event is in Berlin or London time.
        const Zone &zone = kZones[i % 4];
        // The wall-clock start of file i is hour 8 + i % 10, minute (i % 4) * 15, shifted i % 730
        // − 365 days from today. For i = 1234 that is 12:30, 139 days ahead. It is written with
        // the zone's TZID, so it reads as local time in that zone, not in the host's.
        const QDateTime start = QDateTime(now.date(), QTime(8 + i % 10, (i % 4) * 15)).addDays(i % 730 - 365);
        QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//synced folder//EN\r\n";
        text += zone.vtimezone;
        text += "BEGIN:VEVENT\r\nUID:bench-" + QByteArray::number(i) + "@example.org\r\nDTSTAMP:20260101T000000Z\r\n"
                "DTSTART;TZID=" + zone.tzid + ":" + start.toString("yyyyMMdd'T'HHmmss").toLatin1()
                + "\r\nDTEND;TZID=" + zone.tzid + ":" + start.addSecs(3600).toString("yyyyMMdd'T'HHmmss").toLatin1()
                + "\r\nSUMMARY:Event " + QByteArray::number(i) + "\r\n";
        // Files 0, 10, 20 and 30 get rules 0 to 3, and (i / 10) % 4 repeats that cycle every forty
        // files.
        if (i % 10 == 0)
            text += rules[(i / 10) % 4];
        text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
                "END:VCALENDAR\r\n";
        // Files are named by number only, from 0.ics to (files − 1).ics.
        QFile f(QStringLiteral("%1/%2.ics").arg(folder).arg(i));
        // A failed open or a short write ends the run, because a partial folder would skew every
        // figure.
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            qFatal("cannot write the bench folder");
        // Synced a while ago, as a calendar folder usually is.
        f.setFileTime(anHourAgo, QFileDevice::FileModificationTime);
    }
}

// Prints one Markdown table row of three cells, with an empty goal cell when none is given. The
// flush makes each row appear as soon as it is measured.
void row(const QString &figure, const QString &value, const QString &goal = QString())
{
    std::printf("| %s | %s | %s |\n", qPrintable(figure), qPrintable(value), qPrintable(goal));
    std::fflush(stdout);
}

// Sorts the copy and takes the element at size / 2. With the 11 or 21 samples passed here, that is
// index 5 or 10, the exact middle. Takes nanoseconds and returns milliseconds.
double medianMs(QList<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return double(ns.at(ns.size() / 2)) / 1e6;
}


// Wraps component text in a minimal VCALENDAR. The body must end in CRLF.
QByteArray calendarOf(const QByteArray &body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// dtstart carries its own separator, ":..." for UTC or ";TZID=...:..." for a zone, because it is
// appended straight after DTSTART. extra goes before END:VEVENT and must be empty or end with
// CRLF.
QByteArray eventOf(const QByteArray &uid, const QByteArray &dtstart, const QByteArray &extra)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + uid + "\r\nDTSTART" + dtstart + "\r\n"
           + extra + "END:VEVENT\r\n";
}

// Written an hour ago, as a synced calendar's files are: a file changed
// within the last 2 s is read again at the next search.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // The old time is set only when the whole buffer was written and flushed. Otherwise the file
    // keeps its fresh time.
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush())
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

// Comma-separated integers from from to to, both included: numbers(0, 3) gives "0,1,2,3".
QByteArray numbers(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += (i > from ? "," : "") + QByteArray::number(i);
    return out;
}

// Wall time of one call in milliseconds, taken from QElapsedTimer's nanoseconds.
double msOf(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

// The longest time the event loop went without a turn, as the gaps between
// the ticks of a 1 ms timer, from begin() until the loop quits.
double longestLoopGapMs(const std::function<void(QEventLoop &)> &begin)
{
    QEventLoop loop;
    QTimer tick;
    // A coarse timer may fire several ms late and would then look like a held loop. PreciseTimer
    // keeps the idle lateness close to the 1 ms interval.
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer gap;
    qint64 longest = 0;
    // Each tick records the time since the previous tick, or since the start. A slot that runs
    // long anywhere in the loop therefore shows as one large gap.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = qMax(longest, gap.nsecsElapsed());
        gap.restart();
    });
    gap.start();
    tick.start();
    // begin must connect something that quits the loop, or exec never returns.
    begin(loop);
    loop.exec();
    // Also counts the stretch from the last tick to the quit.
    longest = qMax(longest, gap.nsecsElapsed());
    return double(longest) / 1e6;
}

// The same while the search thread answers one request.
double loopHeldMs(const QString &path, const QDateTime &from, const QDateTime &to)
{
    // The found signal, emitted when the request is answered, quits the loop. The figure is
    // therefore the loop's worst gap over the whole request.
    CalendarSearch search(path);
    return longestLoopGapMs([&](QEventLoop &loop) {
        QObject::connect(&search, &CalendarSearch::found, &loop, &QEventLoop::quit);
        search.request(from, to);
    });
}

// Returns the first number of a /proc/self/status field, passed with its colon as in "VmRSS:", in
// the file's kB: "VmRSS:  20480 kB" gives 20480. Returns -1 when the file cannot be read or the
// field is absent.
qint64 statusKiB(const char *field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
} // namespace

class BenchCalendar : public QObject
{
    Q_OBJECT
private slots:
    // Ten files of 1,000 events each; only every hundredth event recurs. Every benchmark pass
    // reads all of them from scratch.
    void tenThousandEvents()
    {
        QTemporaryDir dir;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int file = 0; file < 10; ++file) {
            QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
            for (int i = 0; i < 1000; ++i) {
                // Event n = file * 1000 + i starts n × 10 minutes after a point 30 days back, in
                // UTC. The 10,000 starts span about 69 days, up to roughly 39 days ahead, so the
                // one-day window from now falls inside them.
                const QDateTime start = now.addSecs(qint64(file * 1000 + i) * 600 - 30 * 86400);
                text += "BEGIN:VEVENT\r\nUID:" + QByteArray::number(file * 1000 + i)
                        + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Event " + QByteArray::number(i)
                        + "\r\nDTSTART:" + start.toString("yyyyMMdd'T'HHmmss'Z'").toLatin1() + "\r\n";
                // 100 events repeat daily without end, so each one overlaps any window after its
                // start.
                if (i % 100 == 0)
                    text += "RRULE:FREQ=DAILY\r\n";
                text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
            }
            text += "END:VCALENDAR\r\n";
            QFile f(dir.filePath(QStringLiteral("cal%1.ics").arg(file)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        int found = 0;
        // QBENCHMARK may run its body several times; found keeps the count from the last pass.
        QBENCHMARK {
            // A new service each time: every file is read and parsed.
            CalendarService service(dir.path());
            const QDateTime from = QDateTime::currentDateTime();
            found = int(service.events(from, from.addSecs(1440 * 60)).size());
        }
        qInfo() << "events in a one-day window:" << found;
    }

    // Times the first search together with creating the service, then 21 searches of the same
    // window on that same service.
    void syncedFolder()
    {
        constexpr int kFiles = 5000;
        QTemporaryDir dir;
        writeSyncedFolder(dir.path(), kFiles);
        const QDateTime from = QDateTime::currentDateTime();
        const QDateTime to = from.addSecs(1440 * 60);

        QElapsedTimer clock;
        clock.start();
        CalendarService service(dir.path());
        const qsizetype found = service.events(from, to).size();
        const double firstMs = double(clock.nsecsElapsed()) / 1e6;
        QList<qint64> repeated;
        for (int i = 0; i < 21; ++i) {
            clock.restart();
            // Every repeat must find as many events as the first search. A different count fails
            // the test before any row is printed.
            QCOMPARE(service.events(from, to).size(), found);
            repeated << clock.nsecsElapsed();
        }
        const double repeatedMs = medianMs(repeated);
        row(QStringLiteral("calendar, 5,000 files with VTIMEZONE: first search of a day (%1 events)").arg(found),
            QStringLiteral("%1 ms").arg(firstMs, 0, 'f', 0), QStringLiteral("under 1 s"));
        row(QStringLiteral("calendar, 5,000 files: repeated search (median of 21)"),
            QStringLiteral("%1 ms").arg(repeatedMs, 0, 'f', 2), QStringLiteral("under 10 ms"));

        QProcess reference;
        // Uses the system python3 by its full path when it exists, otherwise the one on PATH.
        const QString python = QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        // The reference script gets the folder and the window's bounds in seconds since the epoch.
        // It must print three numbers separated by spaces: first ms, repeated ms and the event
        // count.
        reference.start(python, {QStringLiteral(GLIMMORA_BENCH_DIR "/calendar_reference_bench.py"), dir.path(),
                                 QString::number(from.toSecsSinceEpoch()), QString::number(to.toSecsSinceEpoch())});
        // The reference has up to 10 minutes. A timeout or a non-zero exit prints a note row and
        // ends the test without the comparison.
        if (!reference.waitForFinished(600000) || reference.exitCode() != 0) {
            row(QStringLiteral("reference expander on the same folder"),
                QStringLiteral("not run (python3-recurring-ical-events missing?)"));
            return;
        }
        const QList<QByteArray> figures = reference.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(figures.size(), 3);
        const double referenceFirst = figures.at(0).toDouble();
        const double referenceRepeated = figures.at(1).toDouble();
        row(QStringLiteral("reference expander (python3-recurring-ical-events), same folder: first / repeated (%1 events)")
                .arg(QString::fromLatin1(figures.at(2))),
            QStringLiteral("%1 ms / %2 ms").arg(referenceFirst, 0, 'f', 0).arg(referenceRepeated, 0, 'f', 0));
        // Each ratio is the reference's time divided by ours, so 2.0 means twice as fast.
        row(QStringLiteral("calendar against the reference: times faster, first / repeated"),
            QStringLiteral("%1× / %2×").arg(referenceFirst / firstMs, 0, 'f', 1).arg(referenceRepeated / repeatedMs, 0, 'f', 0),
            QStringLiteral("faster / at least 10×"));
    }

    // Three heavy workloads for the expander: one endless hourly series, 200 yearly series in a
    // zone with summer time, and three rules that never yield an occurrence.
    void worstRule()
    {
        // Hourly for ever since 1900, over the longest window the command
        // allows (INT_MAX minutes).
        QTemporaryDir dir;
        QFile f(dir.filePath("hourly.ics"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:hourly\r\n"
                "DTSTAMP:20260101T000000Z\r\nDTSTART:19000101T000000Z\r\nRRULE:FREQ=HOURLY\r\nSUMMARY:hourly\r\n"
                "END:VEVENT\r\nEND:VCALENDAR\r\n");
        f.flush();
        // Dated an hour back before closing, so the search does not treat the file as just
        // changed.
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
        f.close();
        CalendarService service(dir.path());
        const QDateTime from = QDateTime::currentDateTime();
        QList<qint64> times;
        qsizetype found = 0;
        QElapsedTimer clock;
        // Eleven searches on one service. The first one includes reading the file; the median
        // leaves that cost out.
        for (int i = 0; i < 11; ++i) {
            clock.start();
            // The minutes are widened to qint64 before the multiplication, because INT_MAX * 60
            // overflows int. The window spans about 4,080 years.
            found = service.events(from, from.addSecs(qint64(INT_MAX) * 60)).size();
            times << clock.nsecsElapsed();
        }
        row(QStringLiteral("calendar, hourly rule from 1900 over INT_MAX minutes: one search (%1 events kept)").arg(found),
            QStringLiteral("%1 ms").arg(medianMs(times), 0, 'f', 1), QStringLiteral("under 100 ms"));

        // Many birthdays in a zone with summer time, over the same window:
        // the search grows its horizon in steps instead of expanding every
        // series to the window's end.
        QTemporaryDir yearly;
        // Each file uses month i % 12 + 1 and day i % 28 + 1, each two digits: i = 13 gives
        // 20200214T100000. Days stop at 28, so every date exists in every month.
        for (int i = 0; i < 200; ++i) {
            QFile y(yearly.filePath(QStringLiteral("y%1.ics").arg(i)));
            QVERIFY(y.open(QIODevice::WriteOnly));
            y.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:y" + QByteArray::number(i)
                    + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;TZID=Europe/Berlin:2020"
                    + QByteArray::number(i % 12 + 1).rightJustified(2, '0') + QByteArray::number(i % 28 + 1).rightJustified(2, '0')
                    + "T100000\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:birthday\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
            y.flush();
            y.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
        }
        // The first figure includes creating the service and reading the 200 files.
        clock.start();
        CalendarService birthdays(yearly.path());
        const qsizetype kept = birthdays.events(from, from.addSecs(qint64(INT_MAX) * 60)).size();
        const double firstMs = double(clock.nsecsElapsed()) / 1e6;
        // The repeated search reuses the service. Its result is discarded and only its time is
        // shown.
        clock.start();
        birthdays.events(from, from.addSecs(qint64(INT_MAX) * 60));
        row(QStringLiteral("calendar, 200 yearly events in Europe/Berlin over INT_MAX minutes: first / repeated search (%1 events kept)").arg(kept),
            QStringLiteral("%1 ms / %2 ms").arg(firstMs, 0, 'f', 0).arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 0));

        // Rules that never recur: libical would search to its last year.
        QFile never(dir.filePath("never.ics"));
        QVERIFY(never.open(QIODevice::WriteOnly));
        never.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n");
        int uid = 0;
        // April has no 31st, no month has 40 Mondays, and a daily rule with interval 7 keeps its
        // start's weekday, which is not the Tuesday that BYDAY asks for.
        for (const char *rule : {"FREQ=HOURLY;BYMONTH=4;BYMONTHDAY=31", "FREQ=MONTHLY;BYDAY=MO;BYSETPOS=40", "FREQ=DAILY;INTERVAL=7;BYDAY=TU"})
            never.write("BEGIN:VEVENT\r\nUID:never" + QByteArray::number(++uid) + "\r\nDTSTAMP:20260101T000000Z\r\n"
                        "DTSTART:20260105T100000Z\r\nRRULE:" + QByteArray(rule) + "\r\nSUMMARY:never\r\nEND:VEVENT\r\n");
        never.write("END:VCALENDAR\r\n");
        never.close();
        // The temporary folder is reused. Removing the hourly file leaves the fresh service only
        // the never-recurring rules.
        QVERIFY(QFile::remove(f.fileName()));
        clock.start();
        // A new service reads the folder again, so the time is that of a first search.
        CalendarService fresh(dir.path());
        fresh.events(from, from.addSecs(qint64(INT_MAX) * 60));
        row(QStringLiteral("calendar, three rules that never recur (31 April hourly, BYSETPOS=40, every 7 days on another weekday): first search"),
            QStringLiteral("%1 ms").arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 1), QStringLiteral("under 100 ms"));
    }

    void hostileInputs()
    {
        // Each shape in a folder of its own: the search thread's time for the
        // first, a repeated and a search 8 days later, over one day and the
        // longest window; and how long the event loop went without a turn
        // while the thread answered the first search of the longest window.
        const QByteArray everySecond = ";BYHOUR=" + numbers(0, 23) + ";BYMINUTE=" + numbers(0, 59) + ";BYSECOND=" + numbers(0, 59);
        // Each entry pairs a row label with a function that writes that shape's files into a given
        // folder.
        const QList<std::pair<QString, std::function<void(const QString &)>>> shapes{
            {"FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1", [](const QString &d) {
                 // Day 366 never falls in January, so the hourly rule never matches.
                 writeFile(d + "/a.ics", calendarOf(eventOf("r", ":20000101T100000Z", "RRULE:FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1\r\n")));
             }},
            {"FREQ=MONTHLY;BYDAY=MO;BYMONTHDAY=1..7;BYSETPOS=2", [](const QString &d) {
                 // Days 1 to 7 hold exactly one Monday, so a second position never exists.
                 writeFile(d + "/a.ics", calendarOf(eventOf("r", ":20000101T100000Z",
                                                            "RRULE:FREQ=MONTHLY;BYDAY=MO;BYMONTHDAY=1,2,3,4,5,6,7;BYSETPOS=2\r\n")));
             }},
            {"FREQ=HOURLY;BYYEARDAY=-1;BYMONTH=12 (libical 3.0 never meets it)", [](const QString &d) {
                 writeFile(d + "/a.ics", calendarOf(eventOf("r", ":20000101T100000Z", "RRULE:FREQ=HOURLY;BYYEARDAY=-1;BYMONTH=12\r\n")));
             }},
            {"FREQ=MONTHLY;BYMONTHDAY=1;BYSETPOS=2", [](const QString &d) {
                 // Each month has only one candidate, so BYSETPOS=2 has nothing to select.
                 writeFile(d + "/a.ics", calendarOf(eventOf("r", ":20000101T100000Z", "RRULE:FREQ=MONTHLY;BYMONTHDAY=1;BYSETPOS=2\r\n")));
             }},
            {"FREQ=YEARLY, every BYDAY, BYHOUR, BYMINUTE, BYSECOND", [everySecond](const QString &d) {
                 // With every weekday listed, every second of every day matches: 31,536,000
                 // occurrences in a common year.
                 writeFile(d + "/a.ics", calendarOf(eventOf("r", ":20000101T100000Z",
                                                            "RRULE:FREQ=YEARLY;BYDAY=MO,TU,WE,TH,FR,SA,SU" + everySecond + "\r\n")));
             }},
            {"FREQ=DAILY, every BYHOUR, BYMINUTE, BYSECOND", [everySecond](const QString &d) {
                 writeFile(d + "/a.ics", calendarOf(eventOf("r", ":20000101T100000Z", "RRULE:FREQ=DAILY" + everySecond + "\r\n")));
             }},
            {"FREQ=HOURLY;COUNT=2147483647 from 1900", [](const QString &d) {
                 // COUNT is INT_MAX, so the count alone never ends the series within the window.
                 writeFile(d + "/a.ics", calendarOf(eventOf("r", ":19000101T100000Z", "RRULE:FREQ=HOURLY;COUNT=2147483647\r\n")));
             }},
            {"20 files of FREQ=DAILY;COUNT=2000000000 from 1900", [](const QString &d) {
                 // Twenty files with one event each, so the cost repeats for every file.
                 for (int i = 0; i < 20; ++i)
                     writeFile(d + QStringLiteral("/d%1.ics").arg(i),
                               calendarOf(eventOf("d" + QByteArray::number(i), ":19000101T100000Z", "RRULE:FREQ=DAILY;COUNT=2000000000\r\n")));
             }},
            {"EXDATE of 100,000 values", [](const QString &d) {
                 QByteArray exdate = "EXDATE:";
                 // 100,000 daily exclusions from the series start, about 274 years of them, all on
                 // one line.
                 for (int i = 0; i < 100000; ++i)
                     exdate += (i ? "," : "") + QDateTime(QDate(2000, 1, 1), QTime(10, 0), Qt::UTC).addDays(i)
                                                      .toString("yyyyMMdd'T'HHmmss'Z'").toLatin1();
                 writeFile(d + "/a.ics", calendarOf(eventOf("r", ":20000101T100000Z", "RRULE:FREQ=DAILY\r\n" + exdate + "\r\n")));
             }},
            {"one line of 16 MB (a SUMMARY)", [](const QString &d) {
                 // The value is 16 << 20 = 16,777,216 bytes in a single property.
                 writeFile(d + "/a.ics", calendarOf(eventOf("r", ":20000101T100000Z",
                                                            "DESCRIPTION:" + QByteArray(16 << 20, 'x') + "\r\n")));
             }},
            {"16 MB without a line break", [](const QString &d) { writeFile(d + "/a.ics", QByteArray(16 << 20, 'x')); }},
            {"260,000 nested components (4 MB)", [](const QString &d) {
                 // One event holds 260,000 unknown components, each nested in the one before. At 9
                 // bytes per BEGIN:X line and 7 per END:X line, that comes to about 4 MB.
                 QByteArray text = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:n\r\nDTSTART:20000101T100000Z\r\n";
                 for (int i = 0; i < 260000; ++i)
                     text += "BEGIN:X\r\n";
                 for (int i = 0; i < 260000; ++i)
                     text += "END:X\r\n";
                 writeFile(d + "/a.ics", text + "END:VEVENT\r\nEND:VCALENDAR\r\n");
             }},
            {"40,000 events with distinct unknown TZIDs", [](const QString &d) {
                 QByteArray body;
                 // Each event names a different zone that has no VTIMEZONE in the file; extra is
                 // empty.
                 for (int i = 0; i < 40000; ++i)
                     body += eventOf("z" + QByteArray::number(i), ";TZID=Nowhere/" + QByteArray::number(i) + ":20000101T100000", {});
                 writeFile(d + "/a.ics", calendarOf(body));
             }},
        };
        const QDateTime from = QDateTime::currentDateTime();
        // Each shape gets its own temporary folder, which is removed when the iteration ends.
        for (const auto &[name, write] : shapes) {
            QTemporaryDir dir;
            write(dir.path());
            QStringList windows;
            for (const qint64 minutes : {qint64(1440), qint64(INT_MAX)}) {
                // A new service for each window, so the first search is always a cold read and the
                // two windows share no results.
                CalendarService service(dir.path());
                // minutes is qint64, so the INT_MAX window does not overflow when multiplied by
                // 60.
                const auto search = [&](const QDateTime &start) { service.events(start, start.addSecs(minutes * 60)); };
                const double first = msOf([&] { search(from); });
                const double repeated = msOf([&] { search(from); });
                // A window starting 8 days later shows the cost of moving the window after a first
                // search.
                const double later = msOf([&] { search(from.addDays(8)); });
                windows << QStringLiteral("%1 / %2 / %3").arg(first, 0, 'f', 1).arg(repeated, 0, 'f', 1).arg(later, 0, 'f', 1);
            }
            // A separate CalendarSearch over the longest window gives the loop figure.
            const double held = loopHeldMs(dir.path(), from, from.addSecs(qint64(INT_MAX) * 60));
            row(QStringLiteral("calendar, hostile: %1 — search ms, first / repeated / 8 days later, 1 day; longest window; "
                               "event loop held").arg(name),
                QStringLiteral("%1; %2; %3 ms").arg(windows.at(0), windows.at(1)).arg(held, 0, 'f', 1),
                QStringLiteral("loop ≤ 5 ms, search ≤ 2 s"));
        }

        // The same measure with no search: the timer's own lateness here.
        const double idle = longestLoopGapMs([](QEventLoop &loop) { QTimer::singleShot(1000, &loop, &QEventLoop::quit); });
        // The baseline for the loop-held figures above: what the timer shows when nothing else
        // runs.
        row(QStringLiteral("event loop with no search, 1 s: longest gap between 1 ms ticks"), QStringLiteral("%1 ms").arg(idle, 0, 'f', 1));

        // A file created in a synced folder of 20,000: the list follows the
        // kernel's names, without a new listing.
        QTemporaryDir synced;
        // 20,000 one-event files, written as in syncedFolder.
        writeSyncedFolder(synced.path(), 20000);
        CalendarService service(synced.path());
        // The first search reads the whole folder.
        const double firstMs = msOf([&] { service.events(from, from.addDays(1)); });
        QList<qint64> created;
        for (int i = 0; i < 11; ++i) {
            // Each new file holds one event in 2030, outside the window, and writeFile dates it an
            // hour back. Only the search that follows is timed, not the write.
            writeFile(synced.filePath(QStringLiteral("new%1.ics").arg(i)),
                      calendarOf(eventOf("new" + QByteArray::number(i), ":20300101T100000Z", {})));
            QElapsedTimer clock;
            clock.start();
            service.events(from, from.addDays(1));
            created << clock.nsecsElapsed();
        }
        // A new listing, as after an inotify overflow or at the hourly check.
        QList<qint64> listings;
        for (int i = 0; i < 11; ++i) {
            QStringList paths;
            QSet<QString> links;
            QElapsedTimer clock;
            clock.start();
            // listFolder fills the path list and the set of links. Each run gets fresh containers.
            CalendarService::listFolder(synced.path(), &paths, &links);
            listings << clock.nsecsElapsed();
        }
        // For comparison, a plain QDir listing of the same folder, timed once.
        const double qdirMs = msOf([&] { QDir(synced.path()).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name); });
        row(QStringLiteral("calendar, 20,000 files: a new listing (median of 11) / QDir::entryList once"),
            QStringLiteral("%1 ms / %2 ms").arg(medianMs(listings), 0, 'f', 1).arg(qdirMs, 0, 'f', 1), QStringLiteral("under 50 ms"));
        row(QStringLiteral("calendar, 20,000 files: first search / the search after a file is created (median of 11)"),
            QStringLiteral("%1 ms / %2 ms").arg(firstMs, 0, 'f', 0).arg(medianMs(created), 0, 'f', 2), QStringLiteral("under 50 ms after a change"));
    }

    void largeFileMemory()
    {
        // About 50 MB of events in one file: the peak while it is parsed,
        // and what stays resident afterwards.
        QTemporaryDir dir;
        QByteArray body;
        // Reserving 52 MiB up front stops the buffer from reallocating on its way to 50 MiB.
        body.reserve(52 << 20);
        // Appends events until the body reaches 50 MiB. Each event carries a 100-byte DESCRIPTION
        // and a 40-byte LOCATION.
        for (int i = 0; body.size() < (50 << 20); ++i)
            body += eventOf("e" + QByteArray::number(i), ":20300101T100000Z",
                            "DESCRIPTION:" + QByteArray(100, 'd') + "\r\nLOCATION:" + QByteArray(40, 'l') + "\r\n");
        writeFile(dir.filePath("big.ics"), calendarOf(body));
        const qsizetype bytes = body.size();
        // Frees the generator's buffer before the first resident figure is read.
        body = QByteArray();
        const qint64 before = statusKiB("VmRSS:");
        CalendarService service(dir.path());
        const QDateTime from = QDateTime::currentDateTime();
        // The first search reads and parses the whole file. Its time is the row's first figure.
        const double ms = msOf([&] { service.events(from, from.addDays(1)); });
        // bytes >> 20 and the kB figures >> 10 give whole MiB, rounded down. VmHWM is the highest
        // resident size the process has reached since it started.
        row(QStringLiteral("calendar, one file of %1 MB: first search; resident before / peak / after").arg(bytes >> 20),
            QStringLiteral("%1 ms; %2 / %3 / %4 MiB").arg(ms, 0, 'f', 0).arg(before >> 10).arg(statusKiB("VmHWM:") >> 10)
                .arg(statusKiB("VmRSS:") >> 10));
    }
};

QTEST_GUILESS_MAIN(BenchCalendar)
#include "bench_calendar.moc"
