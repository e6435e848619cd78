// Calendar searches over iCalendar files written by the test, relative to
// the current time or at fixed dates. CTest runs these under several zones.

#include "sources/calendar.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {
// Formats an iCalendar UTC date-time with a trailing Z, e.g. 2026-01-01 12:00 UTC gives
// "20260101T120000Z".
QString utc(const QDateTime &t)
{
    return t.toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
}

// The same form without a Z: a floating time read in the local zone of the process.
QString local(const QDateTime &t)
{
    return t.toLocalTime().toString("yyyyMMdd'T'HHmmss");
}

QString vevent(const QString &uid, const QString &summary, const QString &dtstart, const QString &extra = QString())
{
    // dtstart is appended right after "DTSTART", so callers pass ":value" or ";PARAM=...:value";
    // every extra line must end in CRLF and lands before END:VEVENT.
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + summary + "\r\nDTSTART" + dtstart
           + "\r\n" + extra + "END:VEVENT\r\n";
}

QByteArray calendarText(const QString &events)
{
    // An empty events string gives a calendar with no events, which is how a test empties a file.
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n").toUtf8();
}

QString alarm(const QString &trigger)
{
    // The trigger also starts with ":" or with parameters such as ";RELATED=END:".
    return "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER" + trigger + "\r\nEND:VALARM\r\n";
}

QDateTime at(const QString &utcText)
{
    // Text ending in "Z" parses as a UTC instant; text without it parses as local time.
    return QDateTime::fromString(utcText, Qt::ISODate);
}

// An occurrence as the tables write it: the UTC instant and the subject.
QString found(const QDateTime &start, const QString &subject)
{
    // Converting to UTC makes the expected strings the same in every test zone, e.g. local
    // midnight of July 24 under Berlin summer time becomes "2024-07-23T22:00:00Z".
    return start.toUTC().toString(Qt::ISODate) + ' ' + subject;
}

// Berlin's rules as a client that writes only recent years would.
const QString kBerlinFrom2018 = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\n"
                                "TZOFFSETTO:+0200\r\nDTSTART:20180325T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
                                "END:DAYLIGHT\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                                "DTSTART:20181028T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
                                "END:VTIMEZONE\r\n";
// A fixed +05:30 offset under a name no system zone database carries, so only the file's own
// VTIMEZONE can resolve it: 09:00 there is 03:30 UTC.
const QString kOfficeZone = "BEGIN:VTIMEZONE\r\nTZID:Office Time\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0530\r\n"
                            "TZOFFSETTO:+0530\r\nDTSTART:19700101T000000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// Waits until the calendar's search thread has answered.
void settle(Calendar &calendar)
{
    // QTRY_VERIFY keeps the event loop running and polls until the search is idle or its default
    // timeout of five seconds runs out.
    QTRY_VERIFY(calendar.isSearchIdle());
}

// A search as the refresh timer starts one, and its result.
void search(Calendar &calendar)
{
    // Only starts a search; settle() waits for the result on the search thread.
    calendar.getFutureEvents();
    settle(calendar);
}

QStringList subjects(const QList<CalendarEvent> &events)
{
    QStringList out;
    // Keeps the list's order, so comparisons also check the order of the events.
    for (const CalendarEvent &e : events)
        out << e.subject;
    return out;
}
} // namespace

// Each search builds a new CalendarService on the folder, so nothing cached by an earlier search
// carries over into the next.
struct Folder
{
    QTemporaryDir dir;
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        // On failure QVERIFY returns from write() and fails the test; the search then runs on
        // whatever the file already holds.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QList<CalendarEvent> search(const QDateTime &from, const QDateTime &to)
    {
        CalendarService service(dir.path());
        return service.events(from, to);
    }
    QList<CalendarEvent> search(int minutes)
    {
        CalendarService service(dir.path());
        const QDateTime now = QDateTime::currentDateTime();
        // minutes is widened to qint64 before the multiplication, so even a window of INT_MAX
        // minutes fits.
        return service.events(now, now.addSecs(60 * qint64(minutes)));
    }
};

class TestCalendar : public QObject
{
    Q_OBJECT
private slots:
    void windows_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QStringList>("found");
        // A zero-minute window finds nothing, even though "soon" starts ten minutes later.
        QTest::newRow("no length") << 0 << QStringList{};
        // One hour reaches "soon" at +10 minutes; a day also reaches "later" at +5 hours;
        // "tomorrow+" at +25 hours and "past" at −10 minutes are never found.
        QTest::newRow("one hour") << 60 << QStringList{"soon"};
        QTest::newRow("one day") << 1440 << QStringList{"soon", "later"};
    }
    void windows()
    {
        QFETCH(int, minutes);
        QFETCH(QStringList, found);
        Folder f;
        const QDateTime now = QDateTime::currentDateTime();
        f.write("a.ics", calendarText(vevent("1", "soon", ":" + utc(now.addSecs(600)))
                                      + vevent("2", "later", ":" + utc(now.addSecs(5 * 3600)))
                                      + vevent("3", "tomorrow+", ":" + utc(now.addSecs(25 * 3600)))
                                      + vevent("4", "past", ":" + utc(now.addSecs(-600)))));
        Calendar calendar(nullptr, f.dir.path());
        // The result is read only after settle(), once the search that follows the change has
        // answered.
        calendar.setMinutesToCheck(minutes);
        settle(calendar);
        QCOMPARE(subjects(calendar.events()), found);
    }

    void windowUntilTheEndOfToday()
    {
        Calendar calendar;
        // −1 minutes means the window ends at the last second of the current day, as the
        // comparison with 23:59:59 shows.
        calendar.setMinutesToCheck(-1);
        const QDateTime late(QDate(2026, 12, 15), QTime(23, 59, 30));
        // window() gives the start and end as a pair; here the start is the given time unchanged.
        const auto [start, end] = calendar.window(late);
        QCOMPARE(start, late);
        QCOMPARE(end, QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59)));
    }

    void subjectTextAndSignals()
    {
        Folder f;
        const QDateTime now = QDateTime::currentDateTime();
        f.write("a.ics", calendarText(vevent("1", "A", ":" + utc(now.addSecs(600))) + vevent("2", "B", ":" + utc(now.addSecs(1200)))));
        Calendar calendar(nullptr, f.dir.path());
        settle(calendar);
        // Each subject is followed by a newline, in order of start time.
        QCOMPARE(calendar.calendarSubject(), QStringLiteral("A\nB\n"));
        QCOMPARE(calendar.getNumberOfFutureEvents(), 2);

        QSignalSpy count(&calendar, &Calendar::numberOfCalendarEventsChanged);
        QSignalSpy subject(&calendar, &Calendar::calendarSubjectChanged);
        f.write("a.ics", calendarText(vevent("1", "C", ":" + utc(now.addSecs(600))) + vevent("2", "D", ":" + utc(now.addSecs(1200)))));
        search(calendar);
        // The count signal fires only when the number changes; the subject signal fires on every
        // search, even when its text stays the same, as the second search shows.
        QCOMPARE(count.size(), 0); // same number, other events
        QCOMPARE(subject.size(), 1);
        QCOMPARE(calendar.calendarSubject(), QStringLiteral("C\nD\n"));
        search(calendar);
        QCOMPARE(subject.size(), 2); // every search
        // Emptying the file drops the count from 2 to 0, which is the first count signal, and
        // clears the subject text.
        f.write("a.ics", calendarText(QString()));
        search(calendar);
        QCOMPARE(count.size(), 1);
        QCOMPARE(calendar.calendarSubject(), QString());
    }

    void alertWhileTheReminderIsDue()
    {
        Folder f;
        const QDateTime now = QDateTime::currentDateTime();
        // "call" starts in 10 minutes with a 15-minute reminder, so its reminder time has passed
        // and the alert is on; "far" is two hours off, so its reminder is not due.
        f.write("a.ics", calendarText(vevent("1", "call", ":" + utc(now.addSecs(600)), alarm(":-PT15M"))
                                      + vevent("2", "far", ":" + utc(now.addSecs(7200)), alarm(":-PT15M"))));
        Calendar calendar(nullptr, f.dir.path());
        settle(calendar);
        QVERIFY(calendar.calendarAlert());
        // An event two seconds away still counts as due; after the three-second wait it has begun
        // and the alert is off.
        f.write("a.ics", calendarText(vevent("1", "call", ":" + utc(now.addSecs(2)), alarm(":-PT15M"))));
        search(calendar);
        QVERIFY(calendar.calendarAlert());
        QTest::qWait(3000); // it has started now
        search(calendar);
        QVERIFY(!calendar.calendarAlert());
    }

    void reminders_data()
    {
        // The event starts at 2030-01-01 12:00 UTC and lasts two hours.
        QTest::addColumn<QString>("alarms");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("minutes");
        // With no alarm the reminder is 0 minutes.
        QTest::newRow("none") << QString() << QString() << 0;
        QTest::newRow("15 minutes before") << alarm(":-PT15M") << QString() << 15;
        // The earliest of 5 minutes, 1 hour and 15 minutes before the start wins, so 60.
        QTest::newRow("the earliest of several") << alarm(":-PT5M") + alarm(":-PT1H") + alarm(":-PT15M") << QString() << 60;
        // A trigger after the start gives no reminder, so 0.
        QTest::newRow("after the start") << alarm(":PT5M") << QString() << 0;
        // Related to the 14:00 end: 14:00 − 150 minutes = 11:30, which is 30 minutes before the
        // 12:00 start.
        QTest::newRow("before the end") << alarm(";RELATED=END:-PT150M") << QString() << 30;
        // An absolute trigger at 11:15 is 45 minutes before 12:00.
        QTest::newRow("absolute") << alarm(";VALUE=DATE-TIME:20300101T111500Z") << QString() << 45;
        // The absolute 10:00 lies before the relative 11:55, so 120 minutes.
        QTest::newRow("absolute, earlier than the relative one") << alarm(":-PT5M") + alarm(";VALUE=DATE-TIME:20300101T100000Z") << QString() << 120;
        // One moment cannot be a reminder for every occurrence of a series.
        QTest::newRow("the earliest of each kind") << alarm(";RELATED=END:-PT130M") + alarm(":-PT5M") + alarm(";RELATED=END:-PT170M")
                                                          + alarm(";VALUE=DATE-TIME:20300101T115000Z") + alarm(";VALUE=DATE-TIME:20300101T113000Z")
                                                   << QString() << 50;
        // 0 is expected, even though 11:15 is 45 minutes before the first occurrence.
        QTest::newRow("absolute on a series") << alarm(";VALUE=DATE-TIME:20300101T111500Z") << "RRULE:FREQ=DAILY\r\n" << 0;
    }
    void reminders()
    {
        QFETCH(QString, alarms);
        QFETCH(QString, rule);
        QFETCH(int, minutes);
        Folder f;
        f.write("a.ics", calendarText(vevent("1", "x", ":20300101T120000Z", "DTEND:20300101T140000Z\r\n" + rule + alarms)));
        // The window from 11:00 to 12:30 holds the 12:00 start.
        const QList<CalendarEvent> found = f.search(at("2030-01-01T11:00:00Z"), at("2030-01-01T12:30:00Z"));
        QCOMPARE(found.size(), 1);
        // The reminder is given in minutes before the start.
        QCOMPARE(found.first().reminder, minutes);
    }

    void occurrences_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QStringList>("found");

        // The bounds are local times: July 24 from 10:00 until its last second.
        const QDateTime july24(QDate(2024, 7, 24), QTime(10, 0));
        const QDateTime july24End(QDate(2024, 7, 24), QTime(23, 59, 59));
        // DTEND of a whole day is exclusive, so "two days" covers July 23 and 24 and overlaps the
        // window although it starts before it; "tomorrow" lies outside, and start order puts "two
        // days" first.
        QTest::newRow("a whole day is the local day")
            << vevent("d1", "today", ";VALUE=DATE:20240724") + vevent("d2", "tomorrow", ";VALUE=DATE:20240725")
                   + vevent("d3", "two days", ";VALUE=DATE:20240723", "DTEND;VALUE=DATE:20240725\r\n")
            << july24 << july24End
            << QStringList{found(QDateTime(QDate(2024, 7, 23), QTime(0, 0)), "two days"),
                           found(QDateTime(QDate(2024, 7, 24), QTime(0, 0)), "today")};
        // Floating times are read in the local zone, so 09:00 falls before the 10:00 start and
        // midnight of July 25 falls after the end.
        QTest::newRow("a floating time is local")
            << vevent("f1", "tea", ":20240724T160000") + vevent("f2", "early", ":20240724T090000")
                   + vevent("f3", "late", ":20240725T000000")
            << july24 << july24End << QStringList{found(QDateTime(QDate(2024, 7, 24), QTime(16, 0)), "tea")};

        const QDateTime january = at("2024-01-15T00:00:00Z");
        const QDateTime januaryEnd = at("2024-01-16T00:00:00Z");
        // A weekly series on Tuesdays 04:00 Berlin: March 5, 12, 19, 26 2019.
        const QString weekly = "DTEND;TZID=Europe/Berlin:20190305T050000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n";
        // The window of March 18 to 24 holds only the series' third occurrence, on March 19.
        const QString series = vevent("s", "standup", ";TZID=Europe/Berlin:20190305T040000", weekly);
        const QDateTime week3 = at("2019-03-18T00:00:00Z");
        const QDateTime week3End = at("2019-03-24T00:00:00Z");
        // 07:00 in Berlin on March 20, before summer time (UTC+1), is 06:00 UTC.
        const QString moved = found(at("2019-03-20T06:00:00Z"), "moved");
        // The RECURRENCE-ID names the original March 19 04:00 occurrence, so the override replaces
        // it and "standup" no longer shows that week.
        QTest::newRow("moved by a RECURRENCE-ID with TZID")
            << series + vevent("s", "moved", ";TZID=Europe/Berlin:20190320T070000", "RECURRENCE-ID;TZID=Europe/Berlin:20190319T040000\r\n")
            << week3 << week3End << QStringList{moved};
        // The same occurrence named in UTC: 04:00 Berlin is 03:00Z.
        QTest::newRow("moved by a RECURRENCE-ID in UTC")
            << series + vevent("s", "moved", ";TZID=Europe/Berlin:20190320T070000", "RECURRENCE-ID:20190319T030000Z\r\n")
            << week3 << week3End << QStringList{moved};
        // The first UID is "a\,b" with its comma escaped; the second is "a," folded onto a
        // continuation line " b". Both read as "a,b", so the override must match the series.
        QTest::newRow("a UID written once escaped and once folded is one series")
            << vevent("a\\,b", "standup", ";TZID=Europe/Berlin:20190305T040000", weekly)
                   + "BEGIN:VEVENT\r\nUID:a,\r\n b\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:moved\r\n"
                     "DTSTART;TZID=Europe/Berlin:20190320T070000\r\nRECURRENCE-ID;TZID=Europe/Berlin:20190319T040000\r\nEND:VEVENT\r\n"
            << week3 << week3End << QStringList{moved};
        // If the override's RRULE counted, daily occurrences from March 21 on would also be found.
        QTest::newRow("an override's own RRULE is no series")
            << series + vevent("s", "moved", ";TZID=Europe/Berlin:20190320T070000",
                               "RECURRENCE-ID;TZID=Europe/Berlin:20190319T040000\r\nRRULE:FREQ=DAILY\r\n")
            << week3 << week3End << QStringList{moved};
        // A cancelled override removes its occurrence and leaves nothing in that week.
        QTest::newRow("a cancelled occurrence")
            << series + vevent("s", "standup", ";TZID=Europe/Berlin:20190319T040000",
                               "RECURRENCE-ID;TZID=Europe/Berlin:20190319T040000\r\nSTATUS:CANCELLED\r\n")
            << week3 << week3End << QStringList{};
        // STATUS:CANCELLED on the series itself removes every occurrence.
        QTest::newRow("a cancelled series")
            << vevent("s", "standup", ";TZID=Europe/Berlin:20190305T040000", weekly + "STATUS:CANCELLED\r\n")
            << week3 << week3End << QStringList{};
        // Series, RECURRENCE-ID and window are all floating, so they match in every test zone.
        QTest::newRow("a floating series moved by a floating RECURRENCE-ID")
            << vevent("f", "swim", ":20190305T100000", "RRULE:FREQ=WEEKLY;COUNT=4\r\n")
                   + vevent("f", "swim later", ":20190320T110000", "RECURRENCE-ID:20190319T100000\r\n")
            << QDateTime(QDate(2019, 3, 18), QTime(0, 0)) << QDateTime(QDate(2019, 3, 24), QTime(0, 0))
            << QStringList{found(QDateTime(QDate(2019, 3, 20), QTime(11, 0)), "swim later")};
        // A date RECURRENCE-ID matches the whole-day occurrence of March 19.
        QTest::newRow("a whole day moved by a date RECURRENCE-ID")
            << vevent("a", "bins", ";VALUE=DATE:20190305", "RRULE:FREQ=WEEKLY;COUNT=4\r\n")
                   + vevent("a", "bins moved", ";VALUE=DATE:20190320", "RECURRENCE-ID;VALUE=DATE:20190319\r\n")
            << QDateTime(QDate(2019, 3, 18), QTime(0, 0)) << QDateTime(QDate(2019, 3, 24), QTime(0, 0))
            << QStringList{found(QDateTime(QDate(2019, 3, 20), QTime(0, 0)), "bins moved")};
        // An all-day weekly series (April 9, 16, 23 2020) whose second day a
        // client changed, naming it by a time: Outlook writes midnight in its
        // own zone (London is an hour ahead of UTC then), others midnight UTC.
        const QString binsSeries = vevent("b", "bins", ";VALUE=DATE:20200409", "RRULE:FREQ=WEEKLY;COUNT=3\r\n");
        // The moved day is April 17 at local midnight, whichever form names the original day.
        const QStringList binsMoved{found(QDateTime(QDate(2020, 4, 17), QTime(0, 0)), "bins moved")};
        // Both forms must match the whole-day occurrence of April 16, although neither is a plain
        // date.
        for (const char *rid : {"RECURRENCE-ID;TZID=GMT Standard Time:20200416T000000", "RECURRENCE-ID:20200416T000000Z"}) {
            QTest::addRow("a whole day changed by a %s", rid)
                << binsSeries + vevent("b", "bins moved", ";VALUE=DATE:20200417", QString::fromLatin1(rid) + "\r\n")
                << QDateTime(QDate(2020, 4, 14), QTime(0, 0)) << QDateTime(QDate(2020, 4, 20), QTime(0, 0)) << binsMoved;
        }

        // Floating times in a calendar that names its zone are that zone's.
        QTest::newRow("floating times in the calendar's X-WR-TIMEZONE")
            << "X-WR-TIMEZONE:America/Los_Angeles\r\n" + vevent("x", "call", ":20240115T090000")
                   + vevent("y", "holiday", ";VALUE=DATE:20240117")
            << january.addDays(-1) << januaryEnd.addDays(2)
            << QStringList{found(at("2024-01-15T17:00:00Z"), "call"), found(QDateTime(QDate(2024, 1, 17), QTime(0, 0)), "holiday")};

        // Six Tuesdays at 04:00 Berlin from March 5 2019; from March 19 on
        // they move to Wednesdays 07:00, from April 2 on to Tuesdays 09:00.
        // Summer time starts on March 31: the hour stays in Berlin's time.
        const QString sixTuesdays = vevent("t", "standup", ";TZID=Europe/Berlin:20190305T040000",
                                           "DTEND;TZID=Europe/Berlin:20190305T050000\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\n");
        // Moves March 19 and every later occurrence from Tuesday 04:00 to Wednesday 07:00 in
        // Berlin time.
        const QString fromMarch19 = vevent("t", "moved on", ";TZID=Europe/Berlin:20190320T070000",
                                           "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20190319T040000\r\n");
        // March 5 and 12 keep 03:00Z; the moved ones are 06:00Z under winter time and 05:00Z after
        // March 31, since 07:00 Berlin stays 07:00 in summer (UTC+2).
        QTest::newRow("this and all later occurrences changed")
            << sixTuesdays + fromMarch19 << at("2019-03-01T00:00:00Z") << at("2019-04-30T00:00:00Z")
            << QStringList{found(at("2019-03-05T03:00:00Z"), "standup"), found(at("2019-03-12T03:00:00Z"), "standup"),
                           found(at("2019-03-20T06:00:00Z"), "moved on"), found(at("2019-03-27T06:00:00Z"), "moved on"),
                           found(at("2019-04-03T05:00:00Z"), "moved on"), found(at("2019-04-10T05:00:00Z"), "moved on")};
        // The second range takes over from April 2: 09:00 Berlin summer time is 07:00Z, and the
        // sixth and last occurrence, April 9, follows it instead of the first range.
        QTest::newRow("changes of all later occurrences, up to the next one")
            << sixTuesdays + fromMarch19
                   + vevent("t", "again", ";TZID=Europe/Berlin:20190402T090000",
                            "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20190402T040000\r\n")
            << at("2019-03-25T00:00:00Z") << at("2019-04-30T00:00:00Z")
            << QStringList{found(at("2019-03-27T06:00:00Z"), "moved on"), found(at("2019-04-02T07:00:00Z"), "again"),
                           found(at("2019-04-09T07:00:00Z"), "again")};

        // Both values of the one EXDATE line take its TZID; March 12 and 19 go, March 5 and 26
        // stay.
        QTest::newRow("EXDATEs listed in one line")
            << vevent("s", "standup", ";TZID=Europe/Berlin:20190305T040000",
                      weekly + "EXDATE;TZID=Europe/Berlin:20190312T040000,20190319T040000\r\n")
            << at("2019-03-01T00:00:00Z") << at("2019-03-31T00:00:00Z")
            << QStringList{found(at("2019-03-05T03:00:00Z"), "standup"), found(at("2019-03-26T03:00:00Z"), "standup")};
        // The April 30 occurrence is 04:00 Berlin summer time, which is exactly the UNTIL of
        // 02:00Z, so it is still included; stepping by the winter-time UTC hour (03:00Z) would
        // miss the match.
        QTest::newRow("UNTIL on an occurrence after a DST change")
            << vevent("s", "standup", ";TZID=Europe/Berlin:20190305T040000", "RRULE:FREQ=WEEKLY;UNTIL=20190430T020000Z\r\n")
            << at("2019-04-29T00:00:00Z") << at("2019-05-08T00:00:00Z")
            << QStringList{found(at("2019-04-30T02:00:00Z"), "standup")};
        // An UNTIL before the start still leaves DTSTART as the only occurrence.
        QTest::newRow("UNTIL before DTSTART leaves DTSTART")
            << vevent("o", "open day", ":20150919T100000Z", "RRULE:FREQ=DAILY;UNTIL=20150101T000000Z\r\n")
            << at("2015-09-18T00:00:00Z") << at("2015-09-21T00:00:00Z")
            << QStringList{found(at("2015-09-19T10:00:00Z"), "open day")};

        // Rules that can never recur, and rules that recur more than 24
        // times a day: libical would search inside one step for seconds.
        for (const char *rule : {"FREQ=HOURLY;BYMONTH=4;BYMONTHDAY=31", "FREQ=MONTHLY;BYDAY=MO;BYSETPOS=40", "FREQ=DAILY;INTERVAL=7;BYDAY=TU",
                                 "FREQ=MONTHLY;BYMONTHDAY=1;BYSETPOS=2", "FREQ=MONTHLY;BYDAY=MO;BYMONTHDAY=1,2,3,4,5,6,7;BYSETPOS=2",
                                 "FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1", "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30",
                                 "FREQ=HOURLY;BYYEARDAY=-366;BYMONTH=2", "FREQ=HOURLY;BYYEARDAY=-1;BYMONTH=12", "FREQ=YEARLY;BYDAY=MO;BYHOUR=8,9,10,11,12,13,14;BYMINUTE=0,15,30,45"}) {
            // For example, April has no 31st, February no 30th, and every seventh day from Monday,
            // September 7 2015 is a Monday, never a Tuesday; each such row expects DTSTART alone
            // over the year.
            QTest::addRow("a rule that keeps only DTSTART: %s", rule)
                << vevent("r", "once", ":20150907T100000Z", "RRULE:" + QString::fromLatin1(rule) + "\r\n")
                << at("2015-09-01T00:00:00Z") << at("2016-09-01T00:00:00Z") << QStringList{found(at("2015-09-07T10:00:00Z"), "once")};
        }

        // Their neighbours that do recur; the first day of the window is an occurrence.
        const QList<std::pair<const char *, const char *>> recurring{
            {"FREQ=MONTHLY;BYDAY=MO;BYMONTHDAY=8,9,10,11,12,13,14;BYSETPOS=1", "2015-10-12T10:00:00Z"},
            {"FREQ=HOURLY;INTERVAL=12;BYYEARDAY=365;BYMONTH=12", "2015-12-31T10:00:00Z"},
            {"FREQ=DAILY;BYMONTH=2;BYMONTHDAY=29", "2016-02-29T10:00:00Z"},
            {"FREQ=YEARLY;BYMONTH=3;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "2016-03-31T10:00:00Z"},
            {"FREQ=DAILY;BYHOUR=10;BYMINUTE=0,20,40", "2015-09-08T10:00:00Z"}};
        // Each window is the first expected occurrence plus one minute, e.g.
        // BYMONTH=2;BYMONTHDAY=29 first falls on the leap day 2016-02-29.
        for (const auto &[rule, first] : recurring) {
            QTest::addRow("a rule that recurs: %s", rule)
                << vevent("r", "again", ":20150907T100000Z", "RRULE:" + QString::fromLatin1(rule) + "\r\n")
                << at(QString::fromLatin1(first)) << at(QString::fromLatin1(first)).addSecs(60)
                << QStringList{found(at(QString::fromLatin1(first)), "again")};
        }
        // One RRULE is what RFC 5545 asks for; beyond 8 they are damage.
        QString tenRules;
        // DTSTART, January 15, counts on its own; the loop adds yearly rules for months 2 to 11,
        // but only the occurrences of the first eight rules (February to September) are expected.
        QStringList firstEight{found(at("2030-01-15T10:00:00Z"), "monthly")};
        for (int month = 2; month <= 11; ++month) {
            tenRules += QStringLiteral("RRULE:FREQ=YEARLY;BYMONTH=%1;BYMONTHDAY=15\r\n").arg(month);
            if (month <= 9)
                firstEight << found(QDateTime(QDate(2030, month, 15), QTime(10, 0), Qt::UTC), "monthly");
        }
        QTest::newRow("only the first 8 RRULEs of an event")
            << vevent("m", "monthly", ":20300115T100000Z", tenRules) << at("2030-01-01T00:00:00Z") << at("2031-01-01T00:00:00Z")
            << firstEight;
        // COUNT needs every step from the start; plain rules count without libical.
        QTest::newRow("a daily COUNT from 1900 to its last day")
            << vevent("c", "tick", ":19000101T100000Z", "RRULE:FREQ=DAILY;COUNT=45000\r\n") << at("2023-03-15T00:00:00Z")
            << at("2023-03-18T00:00:00Z")
            << QStringList{found(at("2023-03-15T10:00:00Z"), "tick"), found(at("2023-03-16T10:00:00Z"), "tick")};
        // From a 10:00 start in steps of three hours the hours run 10, 13, 16, 19, 22, 01, 04, 07;
        // the window expects no tick after 07:00 that day.
        QTest::newRow("an hourly COUNT of 400,000 from 1900 to its last hour")
            << vevent("c", "tick", ":19000101T100000Z", "RRULE:FREQ=HOURLY;INTERVAL=3;COUNT=400000\r\n")
            << at("2036-11-23T00:00:00Z") << at("2036-11-24T00:00:00Z")
            << QStringList{found(at("2036-11-23T01:00:00Z"), "tick"), found(at("2036-11-23T04:00:00Z"), "tick"),
                           found(at("2036-11-23T07:00:00Z"), "tick")};

        const QDateTime september = at("2015-09-06T00:00:00Z");
        const QDateTime septemberEnd = at("2015-09-21T00:00:00Z");
        // 11:30 Berlin in September (UTC+2) is 09:30Z, for DTSTART and for the RDATE alike.
        QTest::newRow("RDATE with TZID")
            << vevent("p", "physio", ";TZID=Europe/Berlin:20150907T113000", "RDATE;TZID=Europe/Berlin:20150914T113000\r\n")
            << september << septemberEnd
            << QStringList{found(at("2015-09-07T09:30:00Z"), "physio"), found(at("2015-09-14T09:30:00Z"), "physio")};
        // Two identical rules and RDATEs on instants the rules already give still yield each
        // occurrence once.
        QTest::newRow("RDATE on DTSTART and on a rule's occurrence, RRULE twice")
            << vevent("p", "physio", ";TZID=Europe/Berlin:20150907T113000",
                      "RRULE:FREQ=WEEKLY;COUNT=2\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\nRDATE;TZID=Europe/Berlin:20150907T113000\r\n"
                      "RDATE;TZID=Europe/Berlin:20150914T113000\r\n")
            << september << septemberEnd
            << QStringList{found(at("2015-09-07T09:30:00Z"), "physio"), found(at("2015-09-14T09:30:00Z"), "physio")};
        // The period runs from 08:00 to 10:00, so a window starting at 09:00 still finds the
        // occurrence that began at 08:00.
        QTest::newRow("RDATE as a PERIOD")
            << vevent("q", "fair", ":20150907T080000Z", "RDATE;VALUE=PERIOD:20150920T080000Z/PT2H\r\n")
            << at("2015-09-20T09:00:00Z") << septemberEnd << QStringList{found(at("2015-09-20T08:00:00Z"), "fair")};
        // A date EXDATE removes the timed occurrence on September 8.
        QTest::newRow("an EXDATE of a whole day in a timed series")
            << vevent("x", "walk", ":20150907T100000Z", "RRULE:FREQ=DAILY;COUNT=3\r\nEXDATE;VALUE=DATE:20150908\r\n")
            << september << septemberEnd
            << QStringList{found(at("2015-09-07T10:00:00Z"), "walk"), found(at("2015-09-09T10:00:00Z"), "walk")};

        // The file's rules only begin in 2018; 09:00 Berlin on June 11 2015 must still be summer
        // time, 07:00Z.
        QTest::newRow("the system's rules win over a VTIMEZONE cut short")
            << kBerlinFrom2018 + vevent("t", "review", ";TZID=Europe/Berlin:20150611T090000")
            << at("2015-06-11T00:00:00Z") << at("2015-06-12T00:00:00Z") << QStringList{found(at("2015-06-11T07:00:00Z"), "review")};
        // July 2050 10:00 Berlin is still read as summer time, 08:00Z.
        QTest::newRow("summer time after the last change a zone file lists (2037)")
            << vevent("l", "far", ";TZID=Europe/Berlin:20500701T100000", "RRULE:FREQ=YEARLY\r\n")
            << at("2050-07-01T00:00:00Z") << at("2050-07-02T00:00:00Z") << QStringList{found(at("2050-07-01T08:00:00Z"), "far")};
        // Read as Pacific time: 09:00 at UTC−8 in January is 17:00Z.
        QTest::newRow("a Windows zone name without VTIMEZONE")
            << vevent("w", "call", ";TZID=Pacific Standard Time:20240115T090000") << january << januaryEnd
            << QStringList{found(at("2024-01-15T17:00:00Z"), "call")};
        // Only the America/New_York tail of the name counts: 09:00 at UTC−5 is 14:00Z.
        QTest::newRow("a zone name with a prefix")
            << vevent("m", "call", ";TZID=/mozilla.org/20050126_1/America/New_York:20240115T090000") << january << januaryEnd
            << QStringList{found(at("2024-01-15T14:00:00Z"), "call")};
        QTest::newRow("a zone only the file knows")
            << kOfficeZone + vevent("o", "call", ";TZID=Office Time:20240115T090000") << january << januaryEnd
            << QStringList{found(at("2024-01-15T03:30:00Z"), "call")};
        // The time is read as local, and the window is widened by a day on each side so that local
        // 09:00 falls inside it in any test zone.
        QTest::newRow("a zone known nowhere is floating")
            << vevent("n", "call", ";TZID=Nowhere/Atlantis:20240115T090000") << january.addDays(-1) << januaryEnd.addDays(1)
            << QStringList{found(QDateTime(QDate(2024, 1, 15), QTime(9, 0)), "call")};
    }
    // Exports shaped as the clients write them, for the readings the
    // reference expander in tst_calendar_reference does not make.
    void clientExports_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QStringList>("found");
        // Local midnight of the given day, the start the service gives a whole day.
        const auto day = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); };
        // The Easter day, April 16, is moved to April 17; the other three weeks keep their
        // Thursday.
        QTest::newRow("Outlook: an all-day series, one day moved by a RECURRENCE-ID in its own zone")
            << "outlook-allday-moved.ics" << day(2020, 4, 1) << day(2020, 5, 1)
            << QStringList{found(day(2020, 4, 9), "Bin day"), found(day(2020, 4, 17), "Bin day (Easter)"),
                           found(day(2020, 4, 23), "Bin day"), found(day(2020, 4, 30), "Bin day")};
        QTest::newRow("Google: floating times in the calendar's X-WR-TIMEZONE")
            << "google-floating-timezone.ics" << at("2024-01-14T00:00:00Z") << at("2024-02-05T00:00:00Z")
            << QStringList{found(at("2024-01-15T17:00:00Z"), "Stand-up"), found(day(2024, 1, 16), "Offsite"),
                           found(at("2024-01-22T17:00:00Z"), "Stand-up"), found(at("2024-01-29T17:00:00Z"), "Stand-up")};
        // The same readings as the "this and all later occurrences changed" row above, from a real
        // export.
        QTest::newRow("Evolution: this and all later shifts changed")
            << "evolution-this-and-future.ics" << at("2019-03-01T00:00:00Z") << at("2019-04-30T00:00:00Z")
            << QStringList{found(at("2019-03-05T03:00:00Z"), "Early shift"), found(at("2019-03-12T03:00:00Z"), "Early shift"),
                           found(at("2019-03-20T06:00:00Z"), "Late shift"), found(at("2019-03-27T06:00:00Z"), "Late shift"),
                           found(at("2019-04-03T05:00:00Z"), "Late shift"), found(at("2019-04-10T05:00:00Z"), "Late shift")};
    }
    void clientExports()
    {
        QFETCH(QString, file);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QStringList, found);
        // The service is given the path of one file rather than a folder.
        CalendarService service(QStringLiteral(GLIMMORA_FIXTURES "/calendar-readings/") + file);
        QStringList seen;
        for (const CalendarEvent &e : service.events(from, to))
            seen << ::found(e.startTime, e.subject);
        // Whole days begin at local midnight: their place among timed events depends on the zone.
        seen.sort();
        // Both lists are sorted, so only the set of occurrences is compared.
        found.sort();
        QCOMPARE(seen, found);
    }

    void occurrences()
    {
        QFETCH(QString, events);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QStringList, found);
        Folder f;
        f.write("a.ics", calendarText(events));
        QStringList seen;
        for (const CalendarEvent &e : f.search(from, to))
            seen << ::found(e.startTime, e.subject);
        // Compared in order, so the service must return occurrences sorted by start time.
        QCOMPARE(seen, found);
    }

    void severalCalendarsInOneFile()
    {
        Folder f;
        // Two VCALENDAR blocks placed one after another in one file are both read.
        f.write("a.ics", calendarText(vevent("1", "first", ":20240115T090000Z")) + calendarText(vevent("2", "second", ":20240115T100000Z")));
        QCOMPARE(subjects(f.search(at("2024-01-15T00:00:00Z"), at("2024-01-16T00:00:00Z"))), QStringList({"first", "second"}));
    }

    void idsWithoutUidStayTheSame()
    {
        Folder f;
        const QString noUid = "BEGIN:VEVENT\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:%1\r\nDTSTART:%2\r\nEND:VEVENT\r\n";
        // "b" starts before "a", so the order of the results differs from the order in the file.
        f.write("a.ics", calendarText(noUid.arg("a", "20240115T090000Z") + noUid.arg("b", "20240115T080000Z")));
        const QList<CalendarEvent> first = f.search(at("2024-01-15T00:00:00Z"), at("2024-01-16T00:00:00Z"));
        const QList<CalendarEvent> second = f.search(at("2024-01-15T00:00:00Z"), at("2024-01-16T00:00:00Z"));
        QCOMPARE(first.size(), 2);
        // Without a UID each event still gets its own id, and a fresh service gives the same ids
        // again, so the ids come from the file's content and not from one service's state.
        QVERIFY(first.at(0).id != first.at(1).id);
        QCOMPARE(second.at(0).id, first.at(0).id);
        QCOMPARE(second.at(1).id, first.at(1).id);
    }

    void rulesPastTheBudgetAreDropped()
    {
        // With no time to spare, the rules go at the first search and stay
        // gone while the file is unchanged; DTSTART and RDATE remain.
        Folder f;
        f.write("a.ics", calendarText(vevent("d", "daily", ":20240101T100000Z",
                                             "RRULE:FREQ=DAILY\r\nRDATE:20240103T120000Z\r\n")));
        const QDateTime from = at("2024-01-01T00:00:00Z");
        const QDateTime to = at("2024-01-04T00:00:00Z");
        // January 1, 2 and 3 at 10:00 from the rule plus the RDATE at 12:00 on January 3 make 4.
        QCOMPARE(f.search(from, to).size(), 4);

        CalendarService service(f.dir.path());
        // A zero budget means any time spent on the rules exceeds it.
        service.setRuleBudget(0);
        // The test fails unless this info line is logged.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("a.ics: the rules of the event \"d\" took more than 0 s in one "
                                                           "search; they are skipped until the file changes"));
        const QStringList expected{found(at("2024-01-01T10:00:00Z"), "daily"), found(at("2024-01-03T12:00:00Z"), "daily")};
        // Both searches on the same service give DTSTART and the RDATE only, so the dropped rules
        // stay dropped on the second search.
        for (int search = 0; search < 2; ++search) {
            QStringList seen;
            for (const CalendarEvent &e : service.events(from, to))
                seen << found(e.startTime, e.subject);
            QCOMPARE(seen, expected);
        }
    }

    void workIsBounded()
    {
        // Hourly for ever since 1900, searched over the longest window the
        // command allows: the list is cut, not the service frozen.
        Folder f;
        // Twelve hourly series since 1900, plus one whose COUNT has to be stepped from 1900
        // onwards.
        for (int i = 0; i < 12; ++i)
            f.write(QStringLiteral("h%1.ics").arg(i), calendarText(vevent(QString::number(i), "hourly", ":19000101T000000Z", "RRULE:FREQ=HOURLY\r\n")));
        f.write("count.ics", calendarText(vevent("c", "counted", ":19000101T000000Z", "RRULE:FREQ=HOURLY;COUNT=2000000000\r\n")));
        const QDateTime now = QDateTime::currentDateTime();
        CalendarService service(f.dir.path());
        // INT_MAX minutes is widened before being turned into seconds; that window spans thousands
        // of years.
        const QList<CalendarEvent> found = service.events(now, now.addSecs(qint64(INT_MAX) * 60));
        // The list stops at kMaxEventsPerSearch, stays sorted, and starts within an hour of now,
        // since hourly series have an occurrence in every hour.
        QCOMPARE(found.size(), CalendarService::kMaxEventsPerSearch);
        QVERIFY(std::is_sorted(found.cbegin(), found.cend(),
                               [](const CalendarEvent &a, const CalendarEvent &b) { return a.startTime < b.startTime; }));
        QVERIFY(found.first().startTime >= now);
        QVERIFY(found.first().startTime < now.addSecs(3600));
    }

    void changedFilesAreReadAgain()
    {
        Folder f;
        const QDateTime from = at("2024-01-15T00:00:00Z");
        const QDateTime to = at("2024-01-16T00:00:00Z");
        // Modification times are set explicitly, so the test controls what the service can
        // compare.
        const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
        auto write = [&](const QString &name, const QString &subject, const QDateTime &modified) {
            f.write(name, calendarText(vevent("1", subject, ":20240115T090000Z")));
            QFile file(f.dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadWrite));
            // setFileTime needs the file open, hence the ReadWrite open just above.
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        };
        CalendarService service(f.dir.path());
        write("a.ics", "AAA", hourAgo);
        QCOMPARE(subjects(service.events(from, to)), QStringList{"AAA"});
        // Three-letter subjects keep the size equal; only the modification time moves by one
        // second.
        write("a.ics", "BBB", hourAgo.addSecs(1)); // same size, other time
        QCOMPARE(subjects(service.events(from, to)), QStringList{"BBB"});
        // b.ics gets the same size and modification time as a.ics, so after the rename neither
        // size nor time shows the change.
        write("b.ics", "CCC", hourAgo.addSecs(1)); // same size and time, replaced by rename
        QVERIFY(QFile::remove(f.dir.filePath("a.ics")));
        QVERIFY(QFile::rename(f.dir.filePath("b.ics"), f.dir.filePath("a.ics")));
        QCOMPARE(subjects(service.events(from, to)), QStringList{"CCC"});
        QVERIFY(QFile::remove(f.dir.filePath("a.ics")));
        // Once the file is removed its events are gone.
        QVERIFY(service.events(from, to).isEmpty());
    }

    void weeklyRecurrenceWithExceptions()
    {
        Folder f;
        // Weekly from 21 days ago plus an hour: +21 days is now+1h, +28 days is excluded, +35 days
        // moves half an hour later, and +42 days is now+21 days+1h, inside the 22-day window.
        const QDateTime first = QDateTime::currentDateTime().addDays(-21).addSecs(3600);
        const QDateTime skipped = first.addDays(28);  // next week's
        const QDateTime moved = first.addDays(35);    // the week after
        f.write("w.ics", calendarText(
                             vevent("w", "weekly", ":" + utc(first),
                                    "RRULE:FREQ=WEEKLY\r\nEXDATE:" + utc(skipped) + "\r\n")
                             + vevent("w", "moved", ":" + utc(moved.addSecs(1800)),
                                      "RECURRENCE-ID:" + utc(moved) + "\r\n")));
        // The window holds now+1h, +7 days (excluded), +14 days (moved), +21 days.
        const QList<CalendarEvent> found = f.search(22 * 24 * 60);
        QCOMPARE(subjects(found), QStringList({"weekly", "moved", "weekly"}));
        QCOMPARE(found.at(0).startTime.toSecsSinceEpoch(), first.addDays(21).toSecsSinceEpoch());
        QCOMPARE(found.at(1).startTime.toSecsSinceEpoch(), moved.addSecs(1800).toSecsSinceEpoch());
        // Ids are stable from one search to the next, and differ per occurrence.
        const QList<CalendarEvent> again = f.search(22 * 24 * 60);
        // The same occurrence keeps its id across services, while two occurrences of one series
        // get different ids.
        QCOMPARE(again.at(2).id, found.at(2).id);
        QVERIFY(found.at(0).id != found.at(2).id);
        QCOMPARE(again.at(0).accountId, found.at(0).accountId);
    }

    // libical keeps 500 values of a comma list; the rest must not be lost.
    void longDateListsAreReadWhole()
    {
        Folder f;
        // In UTC, as the rule steps: a day in a zone with summer time is not 24 h.
        const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-200).addSecs(3600);
        QString exdates = "EXDATE:";
        // 100,000 values, far beyond libical's 500; the last one, after them all, excludes
        // tomorrow's occurrence.
        for (int i = 0; i < 100000; ++i) // days long past, a second after midnight
            exdates += QDateTime(QDate(1700, 1, 1).addDays(i), QTime(0, 0, 1), Qt::UTC).toString("yyyyMMdd'T'HHmmss'Z'") + ",";
        exdates += utc(first.addDays(201)) + "\r\n"; // tomorrow's occurrence, the last value
        QString rdates = "RDATE:";
        for (int i = 0; i < 999; ++i)
            rdates += QDateTime(QDate(1800, 1, 1).addDays(i), QTime(0, 0, 1), Qt::UTC).toString("yyyyMMdd'T'HHmmss'Z'") + ",";
        // 999 past values come first; the last one adds an occurrence half an hour after today's.
        rdates += utc(first.addDays(200).addSecs(1800)) + "\r\n"; // half an hour after today's, the last value
        f.write("long.ics", calendarText(vevent("l", "daily", ":" + utc(first), "RRULE:FREQ=DAILY\r\n" + exdates + rdates)));
        const QList<CalendarEvent> found = f.search(48 * 60);
        // Within 48 hours: today's occurrence and the RDATE half an hour later; tomorrow's is
        // excluded, so both final values were read.
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(0).startTime.toSecsSinceEpoch(), first.addDays(200).toSecsSinceEpoch());
        QCOMPARE(found.at(1).startTime.toSecsSinceEpoch(), first.addDays(200).addSecs(1800).toSecsSinceEpoch());
    }

    // Changes the folder's watch or the old stamp did not see; each search
    // must match what a fresh service reads.
    void changesThatKeepTheModificationTime_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("same size, mtime put back (cp -p, rsync -t)") << false;
        QTest::newRow("a link's target outside the folder") << true;
    }
    void changesThatKeepTheModificationTime()
    {
        QFETCH(bool, throughLink);
        Folder f;
        QTemporaryDir elsewhere;
        const QDateTime now = QDateTime::currentDateTime();
        // The content lives either in the folder's file itself or in a file outside it, which a
        // link in the folder points to.
        const QString target = throughLink ? elsewhere.filePath("real.ics") : f.dir.filePath("a.ics");
        const auto write = [&](const QString &subject) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(calendarText(vevent("1", subject, ":" + utc(now.addSecs(600)))));
            QVERIFY(file.flush());
            // An hour old, as a synced file keeps the time of its source.
            QVERIFY(file.setFileTime(now.addSecs(-3600), QFileDevice::FileModificationTime));
        };
        write("one");
        if (throughLink)
            QVERIFY(QFile::link(target, f.dir.filePath("link.ics")));
        CalendarService service(f.dir.path());
        QCOMPARE(subjects(service.events(now, now.addSecs(3600))), QStringList{"one"});
        // The wait makes the rewrite's change time differ, while the modification time is set back
        // to the same value.
        QTest::qWait(20); // a change time that differs
        // "two" has the same length as "one", and the modification time is again an hour old, so
        // size and modification time both match the earlier file.
        write("two");
        QCOMPARE(subjects(service.events(now, now.addSecs(3600))), QStringList{"two"});
        // A fresh service must read the same as the one that cached the first version.
        QCOMPARE(subjects(f.search(now, now.addSecs(3600))), QStringList{"two"});
    }

    void aFolderThatCannotBeListedKeepsItsFiles()
    {
        // Out of file descriptors (EMFILE) while a file appears: the files
        // known stay, and the new one is read once descriptors are back.
        Folder f;
        const QDateTime now = QDateTime::currentDateTime();
        for (const char *name : {"a", "b", "c"})
            f.write(QString::fromLatin1(name) + ".ics", calendarText(vevent(name, name, ":" + utc(now.addSecs(600)))));
        CalendarService service(f.dir.path());
        QCOMPARE(service.events(now, now.addSecs(3600)).size(), 3);
        f.write("d.ics", calendarText(vevent("d", "d", ":" + utc(now.addSecs(600)))));

        rlimit was;
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &was), 0);
        // dup() returns the lowest free descriptor; with every lower one in use, a soft limit
        // equal to it leaves no descriptor that can be opened.
        const int lowestFree = ::dup(0);
        QVERIFY(lowestFree > 0);
        ::close(lowestFree);
        rlimit none = was;
        none.rlim_cur = rlim_t(lowestFree);
        // Quiet meanwhile: the sanitizers' own checks of a log line need descriptors.
        QLoggingCategory::setFilterRules("glimmora.*=false");
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &none), 0);
        // With no descriptor to list the folder, the three files already known are still returned.
        const qsizetype starved = service.events(now, now.addSecs(3600)).size();
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &was), 0);
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(starved, 3);
        // With descriptors back, the new file appears, and the result matches a fresh service.
        QCOMPARE(subjects(service.events(now, now.addSecs(3600))), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(subjects(service.events(now, now.addSecs(3600))), subjects(f.search(now, now.addSecs(3600))));
    }

    void timesAndDays()
    {
        Folder f;
        const QDate tomorrow = QDate::currentDate().addDays(1);
        // Berlin noon tomorrow, whose instant the service must keep whatever the test zone is.
        const QDateTime berlinNoon(tomorrow, QTime(12, 0), QTimeZone("Europe/Berlin"));
        const QDateTime floating = QDateTime::currentDateTime().addSecs(7200);
        f.write("t.ics", calendarText(vevent("d", "all day", ";VALUE=DATE:" + tomorrow.toString("yyyyMMdd"))
                                      + vevent("b", "berlin", ";TZID=Europe/Berlin:" + berlinNoon.toString("yyyyMMdd'T'HHmmss"))
                                      + vevent("f", "floating", ":" + local(floating))
                                      + vevent("x", "bad zone", ";TZID=Nowhere/Atlantis:" + local(floating.addSecs(60)))));
        const QList<CalendarEvent> found = f.search(3 * 24 * 60);
        QHash<QString, QDateTime> starts;
        for (const CalendarEvent &e : found)
            starts.insert(e.subject, e.startTime);
        // A whole day starts at local midnight.
        QCOMPARE(starts.value("all day"), QDateTime(tomorrow, QTime(0, 0)));
        QCOMPARE(starts.value("berlin").toSecsSinceEpoch(), berlinNoon.toSecsSinceEpoch());
        QCOMPARE(starts.value("floating").toSecsSinceEpoch(), floating.toSecsSinceEpoch());
        // Only its presence is checked: an unknown zone still yields the event.
        QVERIFY(starts.contains("bad zone"));
    }

    void badFilesGiveWhatCanBeRead()
    {
        Folder f;
        const QDateTime now = QDateTime::currentDateTime();
        f.write("good.ics", calendarText(vevent("1", "good", ":" + utc(now.addSecs(600)))));
        f.write("text.ics", "this is no calendar at all");
        f.write("truncated.ics", calendarText(vevent("2", "cut", ":" + utc(now.addSecs(900)))).left(60));
        f.write("binary.ics", QByteArray(4096, '\xff'));
        // A daily series since 2000 at the UTC time of day 20 minutes from now, so one of its
        // occurrences falls in the coming hour.
        f.write("forever.ics", calendarText(vevent("3", "daily", ":20000101T" + now.addSecs(1200).toUTC().toString("HHmmss") + "Z",
                                                   "RRULE:FREQ=DAILY\r\n")));
        // The test expects no "spam", though a minutely rule has occurrences in any hour.
        f.write("minutely.ics", calendarText(vevent("4", "spam", ":20000101T000000Z", "RRULE:FREQ=MINUTELY\r\n")));
        f.write("nostart.ics", calendarText("BEGIN:VEVENT\r\nUID:5\r\nSUMMARY:no start\r\nEND:VEVENT\r\n"));
        f.write("ignored.txt", calendarText(vevent("6", "not ics", ":" + utc(now.addSecs(600)))));
        // A pipe named like a calendar would block its reader until a writer came.
        QCOMPARE(::mkfifo(QFile::encodeName(f.dir.filePath("pipe.ics")).constData(), 0600), 0);
        QElapsedTimer took;
        took.start();
        const QStringList found = subjects(f.search(60));
        QVERIFY(found.contains("good"));
        QVERIFY(found.contains("daily"));
        QVERIFY(!found.contains("spam"));
        QVERIFY(!found.contains("not ics"));

        // Components nested past any calendar's depth: libical frees them
        // recursively, and 260,000 levels overflow its stack. The file is
        // refused and said so; the others are read.
        QByteArray deep = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:deep\r\nSUMMARY:deep\r\n"
                          "DTSTART:" + utc(now.addSecs(600)).toLatin1() + "\r\n";
        // 100 levels of nesting are enough to be refused, as the expected message says deeper than
        // 64.
        for (int i = 0; i < 100; ++i)
            deep += "BEGIN:X-NEST\r\n";
        for (int i = 0; i < 100; ++i)
            deep += "END:X-NEST\r\n";
        deep += "END:VEVENT\r\nEND:VCALENDAR\r\n";
        Folder nested;
        nested.write("deep.ics", deep);
        nested.write("good.ics", calendarText(vevent("1", "good", ":" + utc(now.addSecs(600)))));
        // The test fails unless the refusal is logged; good.ics in the same folder is still read.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("deep.ics: components nested deeper than 64 levels"));
        QCOMPARE(subjects(nested.search(60)), QStringList{"good"});

        // A new unknown zone in every event: a few lines tell what is wrong.
        QString unknownZones;
        for (int i = 0; i < 500; ++i)
            unknownZones += vevent(QString::number(i), "somewhere", ";TZID=Nowhere/" + QString::number(i) + ":20300101T100000");
        Folder zones;
        zones.write("zones.ics", calendarText(unknownZones));
        // static because the message handler is a plain function pointer: the lambda cannot
        // capture, so it counts through this variable.
        static int zoneLines;
        zoneLines = 0;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            zoneLines += text.contains("zones.ics:");
        });
        zones.search(60);
        qInstallMessageHandler(previous);
        // 500 unknown zones yield 21 log lines naming the file.
        QCOMPARE(zoneLines, 21);

        // A folder that does not exist gives an empty list.
        CalendarService missing("/no/such/folder");
        QVERIFY(missing.events(now, now.addDays(1)).isEmpty());
    }

    void eventInfos()
    {
        Folder f;
        const QDateTime start = QDateTime::currentDateTime().addSecs(600);
        f.write("a.ics", calendarText(vevent("1", "A", ":" + utc(start))));
        Calendar calendar(nullptr, f.dir.path());
        settle(calendar);
        // −1 is expected before any event has been asked for.
        QCOMPARE(calendar.getIterator(), -1);
        // Index 1 with only one event, and −1, are both out of range and give empty maps.
        QVERIFY(calendar.getEventInfos(1).isEmpty());
        QVERIFY(calendar.getEventInfos(-1).isEmpty());
        const QVariantMap infos = calendar.getEventInfos(0);
        QCOMPARE(infos.value("type").toString(), QStringLiteral("event"));
        QCOMPARE(infos.value("startTime").toDateTime().toSecsSinceEpoch(), start.toSecsSinceEpoch());
        QVERIFY(infos.contains("eventId") && infos.contains("accountId"));
    }
};

QTEST_GUILESS_MAIN(TestCalendar)
#include "tst_calendar.moc"
