// Calendar searches over iCalendar files written by the test, relative to
// the current time.

#include "sources/calendar.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {
QString utc(const QDateTime &t)
{
    return t.toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
}

QString local(const QDateTime &t)
{
    return t.toLocalTime().toString("yyyyMMdd'T'HHmmss");
}

QString vevent(const QString &uid, const QString &summary, const QString &dtstart, const QString &extra = QString())
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + summary + "\r\nDTSTART" + dtstart
           + "\r\n" + extra + "END:VEVENT\r\n";
}

QByteArray calendarText(const QString &events)
{
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n").toUtf8();
}

QString alarm(const QString &trigger)
{
    return "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER" + trigger + "\r\nEND:VALARM\r\n";
}

QStringList subjects(const QList<CalendarEvent> &events)
{
    QStringList out;
    for (const CalendarEvent &e : events)
        out << e.subject;
    return out;
}
} // namespace

struct Folder
{
    QTemporaryDir dir;
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QList<CalendarEvent> search(int minutes)
    {
        CalendarService service(dir.path());
        const QDateTime now = QDateTime::currentDateTime();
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
        QTest::newRow("no length") << 0 << QStringList{};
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
        calendar.setMinutesToCheck(minutes);
        QCOMPARE(subjects(calendar.events()), found);
    }

    void windowUntilTheEndOfToday()
    {
        Calendar calendar;
        calendar.setMinutesToCheck(-1);
        const QDateTime late(QDate(2026, 12, 15), QTime(23, 59, 30));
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
        QCOMPARE(calendar.calendarSubject(), QStringLiteral("A\nB\n"));
        QCOMPARE(calendar.getNumberOfFutureEvents(), 2);

        QSignalSpy count(&calendar, &Calendar::numberOfCalendarEventsChanged);
        QSignalSpy subject(&calendar, &Calendar::calendarSubjectChanged);
        f.write("a.ics", calendarText(vevent("1", "C", ":" + utc(now.addSecs(600))) + vevent("2", "D", ":" + utc(now.addSecs(1200)))));
        calendar.getFutureEvents();
        QCOMPARE(count.size(), 0); // same number, other events
        QCOMPARE(subject.size(), 1);
        QCOMPARE(calendar.calendarSubject(), QStringLiteral("C\nD\n"));
        calendar.getFutureEvents();
        QCOMPARE(subject.size(), 2); // every search
        f.write("a.ics", calendarText(QString()));
        calendar.getFutureEvents();
        QCOMPARE(count.size(), 1);
        QCOMPARE(calendar.calendarSubject(), QString());
    }

    void alertWhileTheReminderIsDue()
    {
        Folder f;
        const QDateTime now = QDateTime::currentDateTime();
        f.write("a.ics", calendarText(vevent("1", "call", ":" + utc(now.addSecs(600)), alarm(":-PT15M"))
                                      + vevent("2", "far", ":" + utc(now.addSecs(7200)), alarm(":-PT15M"))));
        Calendar calendar(nullptr, f.dir.path());
        QVERIFY(calendar.calendarAlert());
        f.write("a.ics", calendarText(vevent("1", "call", ":" + utc(now.addSecs(2)), alarm(":-PT15M"))));
        calendar.getFutureEvents();
        QVERIFY(calendar.calendarAlert());
        QTest::qWait(3000); // it has started now
        calendar.getFutureEvents();
        QVERIFY(!calendar.calendarAlert());
    }

    void reminders_data()
    {
        QTest::addColumn<QString>("alarms");
        QTest::addColumn<int>("minutes");
        QTest::newRow("none") << QString() << 0;
        QTest::newRow("15 minutes before") << alarm(":-PT15M") << 15;
        QTest::newRow("first relative one") << alarm(";VALUE=DATE-TIME:20260101T000000Z") + alarm(":-PT1H") + alarm(":-PT5M") << 60;
        QTest::newRow("after the start") << alarm(":PT5M") << 0;
        QTest::newRow("before the end") << alarm(";RELATED=END:-PT5M") << 0;
    }
    void reminders()
    {
        QFETCH(QString, alarms);
        QFETCH(int, minutes);
        Folder f;
        f.write("a.ics", calendarText(vevent("1", "x", ":" + utc(QDateTime::currentDateTime().addSecs(7200)), alarms)));
        const QList<CalendarEvent> found = f.search(180);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().reminder, minutes);
    }

    void weeklyRecurrenceWithExceptions()
    {
        Folder f;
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
        QCOMPARE(again.at(2).id, found.at(2).id);
        QVERIFY(found.at(0).id != found.at(2).id);
        QCOMPARE(again.at(0).accountId, found.at(0).accountId);
    }

    void timesAndDays()
    {
        Folder f;
        const QDate tomorrow = QDate::currentDate().addDays(1);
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
        QCOMPARE(starts.value("all day"), QDateTime(tomorrow, QTime(0, 0)));
        QCOMPARE(starts.value("berlin").toSecsSinceEpoch(), berlinNoon.toSecsSinceEpoch());
        QCOMPARE(starts.value("floating").toSecsSinceEpoch(), floating.toSecsSinceEpoch());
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
        f.write("forever.ics", calendarText(vevent("3", "daily", ":20000101T" + now.addSecs(1200).toUTC().toString("HHmmss") + "Z",
                                                   "RRULE:FREQ=DAILY\r\n")));
        f.write("minutely.ics", calendarText(vevent("4", "spam", ":20000101T000000Z", "RRULE:FREQ=MINUTELY\r\n")));
        f.write("nostart.ics", calendarText("BEGIN:VEVENT\r\nUID:5\r\nSUMMARY:no start\r\nEND:VEVENT\r\n"));
        f.write("ignored.txt", calendarText(vevent("6", "not ics", ":" + utc(now.addSecs(600)))));
        QElapsedTimer took;
        took.start();
        const QStringList found = subjects(f.search(60));
        QVERIFY(found.contains("good"));
        QVERIFY(found.contains("daily"));
        QVERIFY(!found.contains("spam"));
        QVERIFY(!found.contains("not ics"));

        CalendarService missing("/no/such/folder");
        QVERIFY(missing.events(now, now.addDays(1)).isEmpty());
    }

    void eventInfos()
    {
        Folder f;
        const QDateTime start = QDateTime::currentDateTime().addSecs(600);
        f.write("a.ics", calendarText(vevent("1", "A", ":" + utc(start))));
        Calendar calendar(nullptr, f.dir.path());
        QCOMPARE(calendar.getIterator(), -1);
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
