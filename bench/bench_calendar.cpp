// One calendar search over a folder holding 10,000 events.

#include "platform/calendarservice.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class BenchCalendar : public QObject
{
    Q_OBJECT
private slots:
    void tenThousandEvents()
    {
        QTemporaryDir dir;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int file = 0; file < 10; ++file) {
            QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
            for (int i = 0; i < 1000; ++i) {
                const QDateTime start = now.addSecs(qint64(file * 1000 + i) * 600 - 30 * 86400);
                text += "BEGIN:VEVENT\r\nUID:" + QByteArray::number(file * 1000 + i)
                        + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Event " + QByteArray::number(i)
                        + "\r\nDTSTART:" + start.toString("yyyyMMdd'T'HHmmss'Z'").toLatin1() + "\r\n";
                if (i % 100 == 0)
                    text += "RRULE:FREQ=DAILY\r\n";
                text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
            }
            text += "END:VCALENDAR\r\n";
            QFile f(dir.filePath(QStringLiteral("cal%1.ics").arg(file)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        CalendarService service(dir.path());
        int found = 0;
        QBENCHMARK {
            const QDateTime from = QDateTime::currentDateTime();
            found = int(service.events(from, from.addSecs(1440 * 60)).size());
        }
        qInfo() << "events in a one-day window:" << found;
    }
};

QTEST_GUILESS_MAIN(BenchCalendar)
#include "bench_calendar.moc"
