/*
 * Starts the service through TestService inside a scratch working folder and inspects its parts
 * through ServiceProbe. The checks cover what start-up reads from and writes to data/settings.json
 * and data/accountsSaveFile.json. Cases cover defaults on a first start, the first state messages
 * sent to the watch, and settings reaching the weather, GPS, calendar and message components. They
 * also cover clamping of stored numbers, the account table's size and display order, and
 * normalisation of the VIP key list. Further cases check saving on stop and across a restart, and
 * keeping unreadable tables aside. Calendar discovery is checked separately, through
 * Config::findCalendar, against a temporary home folder.
 */
#include "platform/messageservice.h"
#include "platform/pps/ppsobject.h"
#include "sources/calendar.h"
#include "sources/gps.h"
#include "sources/weather.h"
#include "messagetext.h"
#include "testservice.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <limits>

namespace {
// A file that does not parse as a JSON object yields an empty map.
QVariantMap jsonFile(const QString &path)
{
    return QJsonDocument::fromJson(ScratchDir::read(path)).object().toVariantMap();
}

void writeJson(const QString &path, const QVariantMap &map)
{
    ScratchDir::write(path, QJsonDocument(QJsonObject::fromVariantMap(map)).toJson());
}

// One account record shaped as the table stores it; only unreadCount varies between calls.
QVariantMap account(int unread)
{
    return {{"accountName", "acc"}, {"icon", "/x/y.png"}, {"unreadCount", unread}, {"splat", false}};
}
} // namespace

class TestServiceStartup : public QObject
{
    Q_OBJECT
private slots:
    // Without GLIMMORA_CALENDAR the service looks where a Linux user keeps
    // a calendar; the first that exists wins.
    void calendarIsFoundWithoutConfiguration_data()
    {
        QTest::addColumn<QStringList>("present"); // folders (ending in /) and files below the home
        QTest::addColumn<QString>("chosen");      // below the home; empty: the old default stays
        // The trailing "/" makes the setup create a folder; the expected path drops it through
        // chopped(1).
        const QString own = ".local/share/glimmora/calendar/";
        const QString evolution = ".local/share/evolution/calendar/system/calendar.ics";
        QTest::newRow("nothing") << QStringList() << QString();
        QTest::newRow("evolution") << QStringList{evolution} << evolution;
        QTest::newRow("our folder before evolution") << QStringList{own, evolution} << own.chopped(1);
        QTest::newRow("evolution before vdirsyncer") << QStringList{evolution, ".calendars/work/"} << evolution;
        // Inside .calendars the first collection by name wins: "home" is chosen although "work" is
        // listed first.
        QTest::newRow("vdirsyncer: the first collection by name")
            << QStringList{".calendars/work/", ".calendars/home/"} << ".calendars/home";
        // A .calendars folder with no collection inside chooses nothing.
        QTest::newRow("an empty vdirsyncer folder") << QStringList{".calendars/"} << QString();
    }
    void calendarIsFoundWithoutConfiguration()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, chosen);
        QTemporaryDir home;
        for (const QString &path : present) {
            if (path.endsWith('/')) {
                QDir(home.path()).mkpath(path);
            } else {
                QDir(home.path()).mkpath(QFileInfo(path).path());
                // An empty file is enough; opening it for writing creates it.
                QFile(home.filePath(path)).open(QIODevice::WriteOnly);
            }
        }
        Config config;
        config.findCalendar(home.path(), home.filePath(".local/share"));
        // An empty chosen path means calendarPath keeps "data/calendar".
        QCOMPARE(config.calendarPath, chosen.isEmpty() ? QStringLiteral("data/calendar") : home.filePath(chosen));
    }

    void firstStartDefaults()
    {
        ScratchDir scratch;
        TestService t;
        // The scratch run has no notification object, so start-up logs the open failure with code
        // 2. The test fails if that warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not connect to NOTIFYBAR PPS object: 2 "));
        ServiceProbe p(t.start());
        // Both data files are created on a first start even though neither existed.
        QVERIFY(QFile::exists("data/settings.json"));
        QVERIFY(QFile::exists("data/accountsSaveFile.json"));
        QVERIFY(p.accountMap().isEmpty());
        QVERIFY(p.uuidInUse().isEmpty());
        QCOMPARE(p.weather()->weatherService(), 0);
        QCOMPARE(p.weather()->showWeather(), true);
        QCOMPARE(p.calendar()->minutesToCheck(), 0);
        QCOMPARE(p.gps()->useGps, true);
        QVERIFY(!p.messageService()->isWatched());
        QVERIFY(p.calendarSubjectChangedFlag());
        QVERIFY(p.delayTimer()->isActive());
    }

    void firstStateMessageGoesToEveryVariant()
    {
        ScratchDir scratch;
        TestService t;
        t.start();
        // Waits for five messages, then 100 ms longer, so that a sixth message would show up in
        // the size check.
        QVERIFY(t.watch.waitFor(5));
        QTest::qWait(100);
        const QByteArrayList sent = t.watch.received();
        QCOMPARE(sent.size(), 5);
        QStringList uuids;
        for (const QByteArray &bytes : sent) {
            const QString text = QString::fromLatin1(bytes);
            QVERIFY(hasHeader(text, "APPMESSAGE", "PEBBLE"));
            const Entries entries = entriesOf(text);
            uuids << entries.value("uuid").first;
            // Every message carries keys 0 through 15; key 0 is typed int and key 1 is typed
            // QString.
            for (int key = 0; key <= 15; ++key)
                QVERIFY2(entries.contains(QString::number(key)), qPrintable(text));
            QCOMPARE(entries.value("0").second, QStringLiteral("int"));
            QCOMPARE(entries.value("1").second, QStringLiteral("QString"));
        }
        const QString base = watchfaceUuidBase();
        // One message per variant, in the order base plus "0", "A", "B", "C", "D".
        QCOMPARE(uuids, QStringList({base + "0", base + "A", base + "B", base + "C", base + "D"}));
    }

    void settingsReachTheComponents()
    {
        ScratchDir scratch;
        // Stored doubles are cut to whole numbers, so 2.9 gives 2 and 90.7 gives 90. "Place" turns
        // GPS off, and placeSelected comes back without its middle name part.
        writeJson("data/settings.json", {{"weatherServiceDropDown", 2.9},
                                         {"showWeatherDropDown", false},
                                         {"gpsOrPlaceDropDown", "Place"},
                                         {"placeSelected", "48.1,Munich,11.6"},
                                         {"calendarMinutesToCheck", 90.7},
                                         {"vipModeOn", true},
                                         {"uuidInUse", "abc"}});
        TestService t;
        ServiceProbe p(t.start());
        QCOMPARE(p.weather()->weatherService(), 2);
        QCOMPARE(p.weather()->showWeather(), false);
        QCOMPARE(p.gps()->useGps, false);
        QCOMPARE(p.gps()->placeSelected(), QStringLiteral("48.1,11.6"));
        QCOMPARE(p.calendar()->minutesToCheck(), 90);
        // vipModeOn set to true makes the message service watched from the start.
        QVERIFY(p.messageService()->isWatched());
        QCOMPARE(p.uuidInUse(), QStringLiteral("abc"));
    }

    void numbersAtStartUpAreClampedAsByCommand_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("number");
        // Stored values beyond int range clamp to the int limits instead of wrapping.
        QTest::newRow("too large") << 1e10 << std::numeric_limits<int>::max();
        QTest::newRow("too small") << -1e10 << std::numeric_limits<int>::min();
    }
    void numbersAtStartUpAreClampedAsByCommand()
    {
        QFETCH(double, stored);
        QFETCH(int, number);
        ScratchDir scratch;
        writeJson("data/settings.json", {{"weatherServiceDropDown", stored}, {"calendarMinutesToCheck", stored}});
        TestService t;
        ServiceProbe p(t.start());
        QCOMPARE(p.weather()->weatherService(), number);
        QCOMPARE(p.calendar()->minutesToCheck(), number);
    }

    void twentyFiveAccountsKeepAllButShowTwenty()
    {
        ScratchDir scratch;
        QVariantMap table;
        QStringList names;
        for (int i = 0; i < 25; ++i) {
            const QString name = QStringLiteral("acc%1").arg(i, 2, 10, QLatin1Char('0'));
            names << name;
            table.insert(name, account(i));
        }
        // 26 accounts are kept, but the order lists 20: "Zed" first, because upper case sorts
        // before lower case, then acc00 to acc18.
        table.insert("Zed", account(1)); // upper case sorts before lower case
        writeJson("data/accountsSaveFile.json", table);
        TestService t;
        ServiceProbe p(t.start());
        QCOMPARE(p.accountMap().size(), 26);
        QCOMPARE(p.accountOrder(), QStringList{"Zed"} + names.mid(0, 19));
        t.stop();
        // After stop the file still matches the written table, so accounts missing from the order
        // are not lost on save. Both sides pass through JSON, which makes the numbers compare
        // alike.
        QCOMPARE(jsonFile("data/accountsSaveFile.json"), QJsonDocument(QJsonObject::fromVariantMap(table)).object().toVariantMap());
    }

    void vipListIsNormalisedOnceTheLoopRuns_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QVariantList>("expected");
        // 1.0, "2" and 3e0 become the whole numbers 1, 2 and 3.
        QTest::newRow("mixed") << QByteArray("[1.0, \"2\", 3e0, 512]") << QVariantList{1, 2, 3, 512};
        QTest::newRow("missing") << QByteArray() << QVariantList{};
        QTest::newRow("not a list") << QByteArray("\"512\"") << QVariantList{};
        // Message keys are 64-bit; 8589934592 once became 0 and 4294967808
        // became 512, another message's key.
        QTest::newRow("keys beyond 32 bits") << QByteArray("[8589934592, 4294967808, -4294967296]")
                                             << QVariantList{8589934592LL, 4294967808LL, -4294967296LL};
        // Fractions, text, null, objects, arrays and 1e300 are dropped; only 7 remains.
        QTest::newRow("no whole numbers are dropped") << QByteArray("[1.5, \"abc\", null, {}, [], 1e300, 7]")
                                                      << QVariantList{7};
    }
    void vipListIsNormalisedOnceTheLoopRuns()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QVariantList, expected);
        ScratchDir scratch;
        ScratchDir::write("data/settings.json", stored.isEmpty() ? QByteArray("{}") : "{\"vipList\": " + stored + "}");
        TestService t;
        t.start();
        const QByteArray original = ScratchDir::read("data/settings.json");
        // The normalised list is written only once the event loop runs, so the test waits for the
        // file to change instead of reading right after start.
        QTRY_VERIFY(ScratchDir::read("data/settings.json") != original);
        const QVariantList onDisk = jsonFile("data/settings.json").value("vipList").toList();
        QCOMPARE(onDisk, expected);
        for (const QVariant &v : onDisk)
            QCOMPARE(v.typeId(), int(QMetaType::LongLong)); // whole numbers, not 1.0 or "2"
    }

    void shutdownSavesTableAndState()
    {
        ScratchDir scratch;
        writeJson("data/settings.json", {{"hubAccounts", QStringList{"Email"}}});
        TestService t;
        ServiceProbe p(t.start());
        p.accountMap().insert("Email", account(3));
        p.hubAccounts() << "Twitter";
        p.uuidInUse() = "uuid-1";
        // One second back allows for the saved stamp losing precision below a second.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        t.stop();
        QCOMPARE(jsonFile("data/accountsSaveFile.json").value("Email").toMap().value("unreadCount").toInt(), 3);
        const QVariantMap settings = jsonFile("data/settings.json");
        // The hub list loaded at start is extended in memory and then saved whole on stop.
        QCOMPARE(settings.value("hubAccounts").toStringList(), QStringList({"Email", "Twitter"}));
        QCOMPARE(settings.value("uuidInUse").toString(), QStringLiteral("uuid-1"));
        QVERIFY(settings.value("lastTimeHeadlessStopped").toDateTime() >= before);
    }

    void restartRestoresTheTable()
    {
        ScratchDir scratch;
        {
            TestService t;
            ServiceProbe p(t.start());
            p.accountMap().insert("Email", account(3));
        }
        Settings::resetInstance();
        TestService t;
        ServiceProbe p(t.start());
        // The unread count and the display order both survive the restart.
        QCOMPARE(p.accountMap().value("Email").toMap().value("unreadCount").toInt(), 3);
        QCOMPARE(p.accountOrder(), QStringList{"Email"});
    }

    void unreadableTableIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\"Email\": {\"unreadCount\": 3");
        QTest::newRow("array") << QByteArray("[{\"accountName\": \"x\"}]");
        // A truncated object, a top-level array and an empty file all count as unreadable.
        QTest::newRow("empty") << QByteArray("");
    }
    void unreadableTableIsKeptAside()
    {
        QFETCH(QByteArray, content);
        ScratchDir scratch;
        ScratchDir::write("data/accountsSaveFile.json", content);
        TestService t;
        ServiceProbe p(t.start());
        QVERIFY(p.accountMap().isEmpty());
        t.stop();
        // The original bytes are kept in exactly one file named "accountsSaveFile.json.damaged-"
        // plus a suffix, and the table starts empty.
        const QStringList aside = QDir("data").entryList({"accountsSaveFile.json.damaged-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(ScratchDir::read("data/" + aside.first()), content);
    }
};

QTEST_GUILESS_MAIN(TestServiceStartup)
#include "tst_service_startup.moc"
