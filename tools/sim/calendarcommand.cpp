// glimmora-sim calendar: writes an event into the calendar folder, as a
// calendar sync tool would; glimmora-sim message: publishes a message
// update into the message store's PPS object.

#include "simcommands.h"

#include "common/config.h"
#include "platform/jsonfile.h"
#include "platform/pps/ppsobject.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUuid>

// Builds one minimal iCalendar event in memory and writes it to <uid>.ics in the calendar folder.
// It returns 2 for bad options and 1 when the write fails.
int runCalendar(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes one calendar event as an .ics file into the calendar folder."));
    parser.addHelpOption();
    // The default folder is the configured calendarPath, so the service's own folder is used
    // unless --dir is given.
    const QCommandLineOption dir("dir", "calendar folder", "dir", Config::current().calendarPath);
    const QCommandLineOption subject("subject", "the event's subject", "text");
    // --in defaults to 30 minutes. A negative number is accepted and puts the start in the past.
    const QCommandLineOption in("in", "minutes from now to the start", "minutes", "30");
    const QCommandLineOption reminder("reminder", "reminder, in minutes before the start", "minutes");
    parser.addOptions({dir, subject, in, reminder});
    parser.process(arguments);

    QTextStream err(stderr);
    bool ok = false;
    const int minutes = parser.value(in).toInt(&ok);
    // --subject is required, and --in must be a whole number. For example, "1.5" fails toInt and
    // the command exits with code 2.
    if (!parser.isSet(subject) || !ok) {
        err << "glimmora-sim calendar: give --subject and a whole number for --in\n";
        return 2;
    }
    // The random UID also names the file, so each run adds a new event instead of replacing an
    // earlier one.
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The minutes are widened to qint64 before multiplying so large values cannot overflow int.
    // With --in 90 at 12:00:00 UTC, the start's time part becomes T133000Z, in the basic UTC form
    // iCalendar uses.
    const QString start = QDateTime::currentDateTimeUtc().addSecs(60 * qint64(minutes)).toString("yyyyMMdd'T'HHmmss'Z'");
    // Every line ends in CRLF, as iCalendar lines do. Newlines in the subject become spaces so the
    // SUMMARY stays on one line.
    QString text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Glimmora//sim//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
                   + "\r\nDTSTAMP:" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'HHmmss'Z'") + "\r\nDTSTART:"
                   + start + "\r\nSUMMARY:" + parser.value(subject).replace('\n', ' ') + "\r\n";
    // The reminder becomes a negative duration before the start. --reminder 15 gives
    // TRIGGER:-PT15M, which fires 15 minutes before DTSTART.
    if (parser.isSet(reminder))
        text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT" + parser.value(reminder)
                + "M\r\nEND:VALARM\r\n";
    text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // The result of mkpath is not checked here; if the folder cannot be made, the save below fails
    // and reports it.
    QDir().mkpath(parser.value(dir));
    QString error;
    if (!JsonFile::saveBytes(QDir(parser.value(dir)).filePath(uid + ".ics"), text.toUtf8(), &error)) {
        err << "glimmora-sim calendar: " << error << "\n";
        return 1;
    }
    return 0;
}

// Publishes one message update by replacing the whole messages PPS object file under the PPS root.
int runMessage(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Publishes a message update into <pps-root>/services/pim/messages."));
    parser.addHelpOption();
    const QCommandLineOption root("pps-root", "PPS root folder", "dir", Config::current().ppsRoot);
    // The account defaults to 13 and the conversation to 1, and the conversation is kept as text
    // rather than a number. --message has no default, so leaving it out gives an empty value that
    // fails toLongLong.
    const QCommandLineOption account("account", "the message's account id", "id", "13");
    const QCommandLineOption message("message", "the message id", "id");
    const QCommandLineOption conversation("conversation", "the conversation id", "id", "1");
    parser.addOptions({root, account, message, conversation});
    parser.process(arguments);

    QTextStream err(stderr);
    bool accountOk = false, messageOk = false;
    const qint64 accountId = parser.value(account).toLongLong(&accountOk);
    const qint64 messageId = parser.value(message).toLongLong(&messageOk);
    if (!accountOk || !messageOk) {
        err << "glimmora-sim message: --account and --message take whole numbers\n";
        return 2;
    }
    const QString path = QDir(parser.value(root)).filePath("services/pim/messages");
    // The stamp makes every publication a change, even for the same message.
    const QJsonObject update{{"accountId", accountId},
                             {"conversationId", parser.value(conversation)},
                             {"messageId", messageId},
                             {"valid", true},
                             {"seq", QDateTime::currentMSecsSinceEpoch()}};
    // The PPS text is an "@messages" object line followed by one attribute line of the form
    // name:encoding:value. Compact JSON keeps the value on that single line, for example
    // update:json:{"accountId":13,...}.
    const QByteArray text = "@messages\nupdate:json:" + QJsonDocument(update).toJson(QJsonDocument::Compact) + "\n";
    // The file is rewritten whole each time, so the object only ever holds the latest update.
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    if (!JsonFile::saveBytes(path, text, &error)) {
        err << "glimmora-sim message: " << error << "\n";
        return 1;
    }
    return 0;
}
