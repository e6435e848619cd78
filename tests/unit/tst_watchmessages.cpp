// Messages from the watchface on both roads, and the watch battery history.

#include "messagetext.h"
#include "platform/notification.h"
#include "testservice.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

namespace {
// Content that is not a JSON array gives an empty list, because QJsonDocument::array() returns an
// empty array for any other document.
QVariantList history()
{
    return QJsonDocument::fromJson(ScratchDir::read("data/batterySaveFile.json")).array().toVariantList();
}

// Maps each record to its "percent"; a non-object or a record without it reads as 0, which is why
// the "array of non-objects" row expects {70, 0, 0}.
QList<int> levels()
{
    QList<int> out;
    for (const QVariant &r : history())
        out << r.toMap().value("percent").toInt();
    return out;
}

// The entry list is serialised on its own and carried as a string in "data", inside an APPMESSAGE
// object with the given uuid.
QString datagram(const QString &uuid, const QJsonArray &entries)
{
    const QJsonObject o{{"type", "APPMESSAGE"}, {"uuid", uuid},
                        {"data", QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact))}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
} // namespace

struct Watch
{
    ScratchDir scratch;
    TestService t;

    explicit Watch(const QByteArray &settings = "{\"uuidInUse\": \"u0\"}")
    {
        t.startQuiet(settings);
    }
    ServiceProbe probe() { return t.probe(); }
    // Sends one battery level on either road: an AppMessage with key "0" from base+"0", or a
    // datagram with an empty uuid and one entry of key 0.
    void report(bool appMessageRoad, int level)
    {
        if (appMessageRoad) {
            QHash<QString, QVariant> values;
            values.insert("0", level);
            probe().onAppMessageReceived(watchfaceUuidBase() + "0", values);
        } else {
            probe().onUdpDataReceived(datagram(QString(), {QJsonObject{{"key", 0}, {"value", level}}}));
        }
    }
    // Counts the service's Notification children; tests compare against a count taken earlier, so
    // notices made at startup do not matter.
    int notifications() { return t.service->findChildren<Notification *>().size(); }
};

class TestWatchMessages : public QObject
{
    Q_OBJECT
private slots:
    void historyRecordsChangesOnly_data()
    {
        QTest::addColumn<bool>("appMessageRoad");
        QTest::newRow("app message") << true;
        QTest::newRow("datagram") << false;
    }
    // The repeated 80 adds no record, and the history is newest first, so 80, 80, 79 ends as {79,
    // 80}.
    void historyRecordsChangesOnly()
    {
        QFETCH(bool, appMessageRoad);
        Watch w("{\"uuidInUse\": \"u0\", \"showPebbleBatteryDropDown\": true}");
        const int before = w.notifications();
        w.report(appMessageRoad, 80);
        w.report(appMessageRoad, 80);
        w.report(appMessageRoad, 79);
        // Reports are taken at most once a second: the last one follows.
        QCOMPARE(levels(), (QList<int>{80}));
        QTRY_COMPARE(levels(), (QList<int>{79, 80}));
        QCOMPARE(w.notifications(), before + 1); // one notice, shown again
        Notification *last = w.t.service->findChildren<Notification *>().last();
        QCOMPARE(last->title(), QStringLiteral("Pebble: 79%"));
        // Two records give a two-line body, one line per record, in the format historyLineText
        // checks.
        QCOMPARE(last->body().split('\n').size(), 2);
        QVERIFY(QRegularExpression("^79% -- \\d\\d/\\d\\d  \\d\\d:\\d\\d:\\d\\d [AP]M$")
                    .match(last->body().split('\n').first()).hasMatch());
        // The time reads back as a moment.
        QVERIFY(history().first().toMap().value("time").toDateTime().isValid());
    }

    // A thousand reports allow at most one record per elapsed second plus the first, and the last
    // level, 10 + 999 % 90 = 19, must arrive at the front within a second.
    void burstOfReportsIsTakenOncePerSecond()
    {
        Watch w("{\"uuidInUse\": \"u0\", \"showPebbleBatteryDropDown\": true}");
        const int before = w.notifications();
        QElapsedTimer took;
        took.start();
        for (int i = 0; i < 1000; ++i)
            w.report(i % 2, 10 + i % 90);
        const int seconds = int(took.elapsed() / 1000);
        QVERIFY(levels().size() <= 1 + seconds);
        // The burst's last level lands within a second, in the same notice.
        QTRY_COMPARE(levels().first(), 10 + 999 % 90);
        QVERIFY(levels().size() <= 2 + seconds);
        QCOMPARE(w.notifications(), before + 1);
    }

    // -1 and 101 sit just past each end of 0..100; none of these rows may be saved on either road.
    void impossibleLevelsAreIgnored_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("negative") << -1;
        QTest::newRow("over 100") << 101;
        QTest::newRow("huge") << 1000000;
    }
    void impossibleLevelsAreIgnored()
    {
        QFETCH(int, level);
        Watch w;
        w.report(true, level);
        w.report(false, level);
        QVERIFY(levels().isEmpty());
    }

    // The rows cover the 12-hour edges: 15:07 reads 03 PM, 00:05 reads 12 AM, 12:00 reads 12 PM
    // and 09:59 stays 09 AM.
    void historyLineText_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("line");
        // Month first, two blanks, a 12-hour clock with AM or PM.
        QTest::newRow("afternoon") << QDateTime(QDate(2026, 3, 4), QTime(15, 7, 9)) << "79% -- 03/04  03:07:09 PM";
        QTest::newRow("just after midnight") << QDateTime(QDate(2026, 11, 25), QTime(0, 5, 6)) << "79% -- 11/25  12:05:06 AM";
        QTest::newRow("noon") << QDateTime(QDate(2026, 12, 31), QTime(12, 0, 0)) << "79% -- 12/31  12:00:00 PM";
        QTest::newRow("morning") << QDateTime(QDate(2026, 1, 2), QTime(9, 59, 59)) << "79% -- 01/02  09:59:59 AM";
    }
    void historyLineText()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, line);
        const QVariantList history{QVariantMap{{"percent", 79}, {"time", time}}};
        // batteryHistoryText is static, so the line is checked with the probe's function alone and
        // no service.
        QCOMPARE(ServiceProbe::batteryHistoryText(history), line);
    }

    // A full history of 100 alternating 51/50 records plus one new report stays at 100: the new
    // level goes first, while the notice body splits into 101 lines.
    void historyKeepsTheNewestHundred()
    {
        Watch w("{\"uuidInUse\": \"u0\", \"showPebbleBatteryDropDown\": true}");
        QJsonArray full;
        for (int i = 0; i < 100; ++i)
            full.append(QJsonObject{{"percent", i % 2 ? 50 : 51}, {"time", "2026-01-01T00:00:00Z"}});
        ScratchDir::write("data/batterySaveFile.json", QJsonDocument(full).toJson());
        w.report(true, 12);
        QCOMPARE(history().size(), 100);
        QCOMPARE(levels().first(), 12);
        QCOMPARE(w.t.service->findChildren<Notification *>().last()->body().split('\n').size(), 101);
    }

    // With the battery notice setting absent, a report is still saved but no notice is made.
    void noNoticeWhenTurnedOff()
    {
        Watch w;
        const int before = w.notifications();
        w.report(false, 64);
        QCOMPARE(levels(), QList<int>{64});
        QCOMPARE(w.notifications(), before);
    }

    // A file that fails to parse, parses to an object, or is 10 MiB of noise is moved aside
    // unchanged and history restarts with the new level; an array of non-objects is kept and
    // extended.
    void damagedHistoryIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<int>("keptAside");
        QTest::newRow("not JSON") << QByteArray("[{\"percent\": 8") << QList<int>{70} << 1;
        QTest::newRow("an object") << QByteArray("{\"percent\": 8}") << QList<int>{70} << 1;
        QTest::newRow("array of non-objects") << QByteArray("[1, \"x\"]") << QList<int>{70, 0, 0} << 0;
        QTest::newRow("10 MiB of noise") << QByteArray(10 * 1024 * 1024, 'z') << QList<int>{70} << 1;
    }
    void damagedHistoryIsKeptAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<int>, after);
        QFETCH(int, keptAside);
        Watch w;
        ScratchDir::write("data/batterySaveFile.json", content);
        w.report(true, 70);
        QCOMPARE(levels(), after);
        // The suffix after "damaged-" is not fixed, so the set-aside file is found by pattern.
        const QStringList aside = QDir("data").entryList({"batterySaveFile.json.damaged-*"});
        QCOMPARE(aside.size(), keptAside);
        if (keptAside)
            QCOMPARE(ScratchDir::read("data/" + aside.first()), content);
    }

    // An AppMessage from a new variant with key "7" makes that uuid the one in use, records no
    // level, and sends key "16" set to 1, then a message with "15" addressed to the new uuid.
    void appMessageRefreshesTheWatchface()
    {
        Watch w("{\"uuidInUse\": \"old\"}");
        QHash<QString, QVariant> values;
        values.insert("7", 1);
        const QString uuid = watchfaceUuidBase() + "c";
        w.probe().onAppMessageReceived(uuid, values);
        QCOMPARE(w.probe().uuidInUse(), uuid);
        QVERIFY(history().isEmpty());
        QVERIFY(w.t.watch.waitFor(2));
        const QByteArrayList sent = w.t.watch.received();
        QCOMPARE(entriesOf(QString::fromLatin1(sent.at(0))).value("16"), Entry("1", "int"));
        QVERIFY(entriesOf(QString::fromLatin1(sent.at(1))).contains("15"));
        QCOMPARE(entriesOf(QString::fromLatin1(sent.at(1))).value("uuid"), text(uuid));
    }

    // Our uuid with hyphens and upper case is stored normalised, a foreign uuid changes nothing, a
    // missing key counts as key 0 and numeric text counts; other keys, types or malformed text
    // leave both alone, though a valid uuid is taken even when data is not a string.
    void datagramRoad_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("uuidAfter");
        QTest::addColumn<QList<int>>("levelsAfter");
        const QJsonArray battery{QJsonObject{{"key", 0}, {"value", 42}}};
        const QString ours = watchfaceUuidBase() + "a";
        QTest::newRow("uuid normalised") << datagram(ours.left(8) + "-" + ours.mid(8).toUpper(), battery) << ours
                                         << QList<int>{42};
        QTest::newRow("another app's uuid: ignored") << datagram("0123-ABCD-ef", battery) << "u0" << QList<int>{};
        QTest::newRow("entry without key") << datagram("", {QJsonObject{{"value", 55}}}) << "u0" << QList<int>{55};
        QTest::newRow("value as text") << datagram("", {QJsonObject{{"key", 0}, {"value", "33"}}}) << "u0"
                                       << QList<int>{33};
        QTest::newRow("other keys do nothing") << datagram("", {QJsonObject{{"key", 5}, {"value", 1}}}) << "u0"
                                               << QList<int>{};
        QTest::newRow("wrong type") << "{\"type\": \"OTHER\", \"uuid\": \"x\"}" << "u0" << QList<int>{};
        QTest::newRow("not JSON") << "\x01\x02 binary" << "u0" << QList<int>{};
        QTest::newRow("JSON array") << "[1, 2]" << "u0" << QList<int>{};
        QTest::newRow("empty") << "" << "u0" << QList<int>{};
        QTest::newRow("data not a string") << "{\"type\": \"APPMESSAGE\", \"uuid\": \"" + ours + "\", \"data\": [{\"key\": 0}]}"
                                           << ours << QList<int>{};
        QTest::newRow("data not an array") << "{\"type\": \"APPMESSAGE\", \"data\": \"{\\\"key\\\": 0}\"}" << "u0"
                                           << QList<int>{};
    }
    void datagramRoad()
    {
        QFETCH(QString, text);
        QFETCH(QString, uuidAfter);
        QFETCH(QList<int>, levelsAfter);
        Watch w;
        w.probe().onUdpDataReceived(text);
        QCOMPARE(w.probe().uuidInUse(), uuidAfter);
        QCOMPARE(levels(), levelsAfter);
        QVERIFY(!w.probe().delayTimer()->isActive()); // nothing rebuilt on this road
    }

    // A hundred thousand entries with key 2 must be handled without saving any level.
    void hugeDatagramEntryList()
    {
        Watch w;
        QJsonArray entries;
        for (int i = 0; i < 100000; ++i)
            entries.append(QJsonObject{{"key", 2}, {"value", i}});
        w.probe().onUdpDataReceived(datagram("", entries));
        QCOMPARE(levels(), QList<int>{});
    }

    // Key 1 requests a refresh: the delay timer starts, and whether the datagram holds one or
    // 2,100 such entries, exactly three messages reach the watch within six seconds.
    void refreshRequestSendsThreeStateMessages_data()
    {
        QTest::addColumn<int>("refreshEntries");
        QTest::newRow("one") << 1;
        QTest::newRow("2,100 in one datagram") << 2100;
    }
    void refreshRequestSendsThreeStateMessages()
    {
        QFETCH(int, refreshEntries);
        Watch w;
        QJsonArray entries;
        for (int i = 0; i < refreshEntries; ++i)
            entries.append(QJsonObject{{"key", 1}, {"value", 111}});
        w.probe().onUdpDataReceived(datagram("", entries));
        QVERIFY(w.probe().delayTimer()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(w.t.watch.received().size(), 3, 6000);
        // The extra 500 ms after the third message would catch any late duplicate send.
        QTest::qWait(500);
        QCOMPARE(w.t.watch.received().size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestWatchMessages)
#include "tst_watchmessages.moc"
