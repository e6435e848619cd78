// Our occurrence lists against Debian's python3-recurring-ical-events on
// calendar files shaped like the exports of common clients, for a day
// window and a noon-to-noon window on every day around each file's dates.
// CTest runs this under several zones (TZ).

#include "platform/calendar/calendarservice.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {

// One occurrence as the reference script reports it: start and end in seconds since the epoch, and
// the subject.
struct Occurrence
{
    qint64 start;
    qint64 end;
    QString subject;
};

QString python()
{
    // Debian's interpreter, where the packaged module lives.
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// An occurrence with a length counts if it starts at or before `to` and ends after `from`, so the
// end is exclusive: 100..200 is outside a window from 200 but inside one ending at 100. An
// occurrence with no length, or one ending before it starts, counts only if its start lies within
// from..to inclusive.
bool overlaps(const Occurrence &o, qint64 from, qint64 to)
{
    if (o.end > o.start)
        return o.start <= to && o.end > from;
    return o.start >= from && o.start <= to;
}

// Each event becomes "start subject" and the list is sorted, so the service's order does not
// matter but duplicates still must match in number.
QStringList lines(const QList<CalendarEvent> &events)
{
    QStringList out;
    for (const CalendarEvent &e : events)
        out << QString::number(e.startTime.toSecsSinceEpoch()) + ' ' + e.subject;
    out.sort();
    return out;
}

// The reference side is cut to the same window with overlaps(), using the window's bounds in
// seconds.
QStringList lines(const QList<Occurrence> &occurrences, qint64 from, qint64 to)
{
    QStringList out;
    for (const Occurrence &o : occurrences) {
        if (overlaps(o, from, to))
            out << QString::number(o.start) + ' ' + o.subject;
    }
    out.sort();
    return out;
}

} // namespace

class TestCalendarReference : public QObject
{
    Q_OBJECT
private slots:
    // Without the module the whole test is skipped, including when the import takes longer than 30
    // seconds.
    void initTestCase()
    {
        QProcess probe;
        probe.start(python(), {"-c", "import recurring_ical_events"});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            QSKIP("python3-recurring-ical-events is not installed (scripts/install-deps installs it)");
    }

    // Each row is a fixture file and the first and last day to check; the reference is asked for
    // three more days on each side.
    void sameAsTheReference_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::newRow("web calendar: overrides, EXDATE, cancelled") << "google-weekly.ics" << QDate(2019, 3, 1) << QDate(2019, 5, 5);
        QTest::newRow("whole days and floating times") << "apple-allday-floating.ics" << QDate(2024, 7, 10) << QDate(2024, 9, 1);
        QTest::newRow("Windows zone names") << "outlook-windows-zones.ics" << QDate(2023, 10, 1) << QDate(2024, 3, 20);
        QTest::newRow("RDATE and a rule given twice") << "thunderbird-rdate.ics" << QDate(2015, 9, 1) << QDate(2015, 10, 31);
        QTest::newRow("VTIMEZONE cut short") << "truncated-vtimezone.ics" << QDate(2015, 6, 1) << QDate(2015, 8, 5);
        QTest::newRow("two VCALENDARs in one file") << "two-calendars.ics" << QDate(2024, 3, 1) << QDate(2024, 3, 31);
        QTest::newRow("override with a rule of its own") << "override-with-rule.ics" << QDate(2025, 1, 10) << QDate(2025, 3, 15);
    }
    void sameAsTheReference()
    {
        QFETCH(QString, file);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        const QString path = QStringLiteral(GLIMMORA_FIXTURES "/calendar/") + file;

        QProcess reference;
        // Arguments are the script, the file and the start and end in seconds. The three days of
        // padding keep occurrences that cross the edge windows, such as the noon window of the
        // last day, inside the reference's range.
        reference.start(python(), {QStringLiteral(GLIMMORA_SUPPORT "/calendar_reference.py"), path,
                                   QString::number(first.addDays(-3).startOfDay().toSecsSinceEpoch()),
                                   QString::number(last.addDays(3).startOfDay().toSecsSinceEpoch())});
        QVERIFY(reference.waitForFinished(60000));
        QVERIFY2(reference.exitCode() == 0, reference.readAllStandardError().constData());
        QList<Occurrence> expected;
        // The reference prints tab-separated start, end and subject; lines with any other number
        // of fields, such as the empty one after the final newline, are skipped.
        for (const QByteArray &line : reference.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() == 3)
                expected.append({fields[0].toLongLong(), fields[1].toLongLong(), QString::fromUtf8(fields[2])});
        }
        // An empty reference would make every window agree trivially.
        QVERIFY(!expected.isEmpty());

        CalendarService service(path);
        int windows = 0;
        // Two windows per day, both with the last second inclusive: the calendar day, and noon to
        // one second before the next noon, which catches occurrences that cross midnight.
        for (QDate day = first; day <= last; day = day.addDays(1)) {
            const QDateTime midnight = day.startOfDay();
            const QDateTime noon(day, QTime(12, 0));
            const QList<QPair<QDateTime, QDateTime>> spans{{midnight, QDateTime(day, QTime(23, 59, 59))},
                                                           {noon, noon.addDays(1).addSecs(-1)}};
            for (const auto &[from, to] : spans) {
                const QStringList ours = lines(service.events(from, to));
                const QStringList theirs = lines(expected, from.toSecsSinceEpoch(), to.toSecsSinceEpoch());
                // The first window that differs fails the test after logging both lists.
                if (ours != theirs) {
                    qWarning().noquote() << "window" << from.toString(Qt::ISODate) << "to" << to.toString(Qt::ISODate)
                                         << "\n ours:  " << ours.join(" | ") << "\n theirs:" << theirs.join(" | ");
                    QFAIL("the occurrence lists differ");
                }
                ++windows;
            }
        }
        // Two windows per day, so a range of 65 days reports 130.
        qInfo() << windows << "windows agree";
    }
};

QTEST_GUILESS_MAIN(TestCalendarReference)
#include "tst_calendar_reference.moc"
