// The notification-bar reader and the account table, fed through a real PPS
// object file.

#include "platform/pps/ppscodec.h"
#include "settings/settings.h"
#include "testservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {
// Relative path of the notification-bar object. It resolves inside the scratch directory that each
// Hub sets up.
const QString kNotifybar = QStringLiteral("pps/services/pim/notifybar");

// Builds one notification-bar entry. With the default icon, the tests below find each entry keyed
// by its accountName.
QVariantMap entry(const QString &name, int unread, bool splat, const QString &icon = QStringLiteral("/x/other.png"))
{
    return {{"accountName", name}, {"icon", icon}, {"unreadCount", unread}, {"splat", splat}};
}

// Writes to a side file and renames it over the object, so each update replaces the file in one
// step and the service never reads a partly written one.
void writeRaw(const QByteArray &text)
{
    ScratchDir::write(kNotifybar + ".new", text);
    QVERIFY(std::rename(qPrintable(kNotifybar + ".new"), qPrintable(kNotifybar)) == 0);
}

// Encodes the attributes as an @notifybar object. A test value that cannot be encoded stops the
// whole run through qFatal instead of writing a wrong file.
QByteArray objectText(const QVariantMap &attributes)
{
    bool ok = false;
    const QByteArray text = PpsCodec::encode({{"@notifybar", attributes}}, &ok);
    if (!ok)
        qFatal("test object cannot be encoded");
    return text;
}

QVariantMap savedSettings()
{
    return QJsonDocument::fromJson(ScratchDir::read("data/settings.json")).object().toVariantMap();
}
} // namespace

// One service with a notification-bar object of its own.
struct Hub
{
    ScratchDir scratch;
    TestService t;
    int version = 0;

    // Creates the object with only its header before starting the service, and can seed the saved
    // account table and the settings. It then waits for the service's first UI datagram and clears
    // the capture, so later checks see only datagrams caused by the test.
    explicit Hub(const QVariantMap &savedTable = QVariantMap(), const QVariantMap &settings = QVariantMap())
    {
        QDir().mkpath("pps/services/pim");
        ScratchDir::write(kNotifybar, "@notifybar\n");
        if (!savedTable.isEmpty())
            ScratchDir::write("data/accountsSaveFile.json", QJsonDocument(QJsonObject::fromVariantMap(savedTable)).toJson());
        if (!settings.isEmpty())
            ScratchDir::write("data/settings.json", QJsonDocument(QJsonObject::fromVariantMap(settings)).toJson());
        t.start();
        t.ui.waitFor(1);
        QTest::qWait(50);
        t.ui.clear();
    }
    ServiceProbe probe() { return t.probe(); }

    // Publishes the list and waits for the account report it leads to.
    bool publish(const QVariantList &dat)
    {
        // A changing attribute makes every publication a change.
        writeRaw(objectText({{"dat", dat}, {"seq", ++version}}));
        return waitForReport();
    }
    // Polls up to 100 times at 20 ms, about two seconds in all, for an "accounts$$" datagram.
    // Reports that arrived before the call are skipped by starting at the earlier count.
    bool waitForReport()
    {
        const int before = t.ui.received().size();
        for (int i = 0; i < 100; ++i) {
            QTest::qWait(20);
            const QByteArrayList got = t.ui.received();
            for (int k = before; k < got.size(); ++k)
                if (got.at(k).startsWith("accounts$$"))
                    return true;
        }
        return false;
    }
    QByteArrayList datagramsStartingWith(const QByteArray &prefix)
    {
        QByteArrayList out;
        for (const QByteArray &d : t.ui.received())
            if (d.startsWith(prefix))
                out << d;
        return out;
    }
};

class TestHubAccounts : public QObject
{
    Q_OBJECT
private slots:
    void splatDecidesVibrate_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("splat");
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("vibrate");
        QTest::addColumn<QVariant>("lastSplatCount");
        const QVariantMap withLast4{{"A", QVariantMap{{"accountName", "A"}, {"lastSplatCount", 4}}}};
        const QVariantMap withoutLast{{"A", QVariantMap{{"accountName", "A"}, {"unreadCount", 5}}}};
        // A record vibrates only when its entry carries the splat marker and the unread count
        // differs from the stored lastSplatCount, which then takes the new count. A count of zero
        // with no record does not vibrate. Without the marker, the rebuilt record has no
        // lastSplatCount at all.
        QTest::newRow("same count as last splat") << withLast4 << true << 4 << false << QVariant(4);
        QTest::newRow("count differs from last splat") << withLast4 << true << 3 << true << QVariant(3);
        QTest::newRow("no record yet") << QVariantMap() << true << 2 << true << QVariant(2);
        QTest::newRow("record without last splat") << withoutLast << true << 5 << true << QVariant(5);
        QTest::newRow("zero with no record") << QVariantMap() << true << 0 << false << QVariant(0);
        QTest::newRow("no marker") << withLast4 << false << 7 << false << QVariant();
    }
    void splatDecidesVibrate()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, splat);
        QFETCH(int, unread);
        QFETCH(bool, vibrate);
        QFETCH(QVariant, lastSplatCount);
        // Listing "A" in hubAccounts keeps it from being treated as a new account.
        Hub hub(stored, {{"hubAccounts", QStringList{"A"}}});
        QVERIFY(hub.publish({entry("A", unread, splat)}));
        const QVariantMap record = hub.probe().accountMap().value("A").toMap();
        QCOMPARE(record.value("vibrate"), QVariant(vibrate));
        QCOMPARE(record.value("lastSplatCount"), lastSplatCount);
        QCOMPARE(record.value("unreadCount"), QVariant(unread));
    }

    void updateWithoutDatStillBuildsAState()
    {
        Hub hub({{"A", entry("A", 1, false)}});
        // The update has an attribute but no dat. The seeded A must survive it, and a report must
        // still follow.
        writeRaw(objectText({{"other", "x"}}));
        QVERIFY(hub.waitForReport());
        QCOMPARE(hub.probe().accountMap().size(), 1);
        // Even an update without dat starts the delay timer.
        QVERIFY(hub.probe().delayTimer()->isActive());
    }

    void lastEntryEndsUpFirst()
    {
        Hub hub;
        QVERIFY(hub.publish({entry("A", 1, false), entry("B", 1, false), entry("C", 1, false)}));
        // Entries are taken in order and each is moved to the front, so the last one listed ends
        // up first. Republishing A then moves it ahead of C and B.
        QCOMPARE(hub.probe().accountOrder(), QStringList({"C", "B", "A"}));
        QVERIFY(hub.publish({entry("A", 2, false)}));
        QCOMPARE(hub.probe().accountOrder(), QStringList({"A", "C", "B"}));
    }

    void twentyFirstAccountPushesTheOldestOut()
    {
        Hub hub;
        QVariantList dat;
        for (int i = 1; i <= 21; ++i)
            dat << entry(QStringLiteral("acc%1").arg(i), i, false);
        QVERIFY(hub.publish(dat));
        // The order list holds at most 20 names. acc1, listed first and so the oldest, falls out
        // of it but stays in the account map.
        QCOMPARE(hub.probe().accountOrder().size(), 20);
        QCOMPARE(hub.probe().accountOrder().first(), QStringLiteral("acc21"));
        QVERIFY(!hub.probe().accountOrder().contains("acc1"));
        QVERIFY(hub.probe().accountMap().contains("acc1"));
    }

    void sharedIconNameKeepsTheLastEntry()
    {
        Hub hub;
        QVERIFY(hub.publish({entry("Work", 3, true, "/a/envelope.png"), entry("Home", 1, false, "/b/envelope.png")}));
        // Both icons are named envelope.png, so both entries land under the key "Email", and the
        // later one, Home, replaces Work.
        QCOMPARE(hub.probe().accountMap().keys(), QStringList{"Email"});
        QCOMPARE(hub.probe().accountMap().value("Email").toMap().value("accountName").toString(), QStringLiteral("Home"));
        QCOMPARE(hub.probe().accountOrder(), QStringList{"Email"});
    }

    void newAccountsAreAnnouncedAndEnabled()
    {
        Hub hub(QVariantMap(), {{"hubAccounts", QStringList{"Known"}}, {"enabledHubAccounts", QStringList{"Known"}}});
        QVERIFY(hub.publish({entry("apple", 1, false), entry("Known", 2, false),
                             entry(QString::fromUtf8("M\xc3\xbcller"), 1, false), entry("Zed", 1, false)}));
        // Only names missing from hubAccounts are announced, in the order they appear in the
        // update.
        QCOMPARE(hub.datagramsStartingWith("newHubAccount$$"),
                 QByteArrayList({"newHubAccount$$apple", "newHubAccount$$M\xc3\xbcller", "newHubAccount$$Zed"}));
        // The expected list is in code-point order: capitals sort before lowercase letters, so
        // "apple" comes last.
        const QStringList sorted{"Known", QString::fromUtf8("M\xc3\xbcller"), "Zed", "apple"};
        QCOMPARE(hub.probe().hubAccounts(), sorted);
        QCOMPARE(savedSettings().value("hubAccounts").toStringList(), sorted);
        QCOMPARE(savedSettings().value("enabledHubAccounts").toStringList(), sorted);

        // The UI turns one off; seeing it again does not turn it back on.
        Settings::instance()->setValue("enabledHubAccounts", QStringList{"Known"});
        // apple is already known, so it is neither enabled again nor announced again.
        QVERIFY(hub.publish({entry("apple", 4, true)}));
        QCOMPARE(savedSettings().value("enabledHubAccounts").toStringList(), QStringList{"Known"});
        QCOMPARE(hub.datagramsStartingWith("newHubAccount$$").size(), 3);
    }

    void savedNamesTheTableCannotHoldAreDropped()
    {
        // A saved name starting with "[" cannot be written as PPS text. It is dropped on load and
        // is missing from the next report.
        Hub hub({{"A", entry("A", 1, false)}, {"[Work] Mail", entry("[Work] Mail", 2, false)}});
        QCOMPARE(hub.probe().accountMap().keys(), QStringList{"A"});
        QVERIFY(hub.publish({entry("B", 1, false)}));
        bool ok = false;
        // mid(10) strips the "accounts$$" prefix, leaving the table as PPS text.
        const QVariantMap reported = PpsCodec::decode(hub.datagramsStartingWith("accounts$$").last().mid(10), &ok);
        QVERIFY(ok);
        QCOMPARE(reported.keys(), QStringList({"A", "B"}));
    }

    void newAccountsAreSavedBeforeTheyAreAnnounced()
    {
        // The UI re-reads the settings file when the datagram arrives; it
        // must find the name there. The send is logged (debug), so the file
        // is read at that very moment.
        Hub hub;
        // The filter and the handler must convert to plain function pointers, so the lambdas
        // capture nothing and share their state through statics.
        static QStringList savedAtSend;
        savedAtSend.clear();
        static QLoggingCategory::CategoryFilter previousFilter = nullptr;
        // installFilter returns the filter it replaces. The new filter chains to that filter so
        // other categories keep their settings.
        previousFilter = QLoggingCategory::installFilter(nullptr); // the filter in use
        QLoggingCategory::installFilter([](QLoggingCategory *category) {
            previousFilter(category);
            if (qstrcmp(category->categoryName(), "glimmora.uilink") == 0)
                category->setEnabled(QtDebugMsg, true);
        });
        // When the newHubAccount$$ send is logged, the handler reads the settings file at that
        // moment, which is what the UI would find.
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (text.contains(QLatin1String("newHubAccount$$")))
                savedAtSend << savedSettings().value("hubAccounts").toStringList().join(',');
        });
        const bool reported = hub.publish({entry("Fresh", 1, false)});
        // The handler and the filter are restored before any check can fail and return early.
        qInstallMessageHandler(previous);
        QLoggingCategory::installFilter(previousFilter);
        QVERIFY(reported);
        // One announcement was logged, and at that moment the settings file already listed Fresh.
        QCOMPARE(savedAtSend, QStringList{"Fresh"});
    }

    void accountReportCarriesTheTable()
    {
        Hub hub;
        QVERIFY(hub.publish({entry("Work", 3, true, "/a/envelope.png")}));
        const QByteArray report = hub.datagramsStartingWith("accounts$$").last().mid(10);
        bool ok = false;
        const QVariantMap table = PpsCodec::decode(report, &ok);
        QVERIFY(ok);
        const QVariantMap email = table.value("Email").toMap();
        QCOMPARE(email.value("unreadCount"), QVariant(3));
        QCOMPARE(email.value("vibrate"), QVariant(true));
        // A splat with no earlier record vibrates and stores its count, 3, as lastSplatCount.
        QCOMPARE(email.value("lastSplatCount"), QVariant(3));
    }

    void badUpdatesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("reported"); // an account report still follows
        // The first three rows cannot be decoded, so no report follows. The other rows decode but
        // carry no usable entry, so a report comes with the table unchanged.
        QTest::newRow("truncated line") << QByteArray("@notifybar\ndat:json:[{\"accountName\":\"X\",") << false;
        QTest::newRow("unknown encoding") << QByteArray("@notifybar\ndat:b64:W10=\n") << false;
        QTest::newRow("invalid JSON") << QByteArray("@notifybar\ndat:json:{]\n") << false;
        QTest::newRow("dat is no list") << QByteArray("@notifybar\ndat:json:{\"accountName\":\"X\"}\n") << true;
        QTest::newRow("entries are no objects") << QByteArray("@notifybar\ndat:json:[1,\"X\",[]]\n") << true;
        QTest::newRow("entry without name or icon") << QByteArray("@notifybar\ndat:json:[{\"unreadCount\":4}]\n") << true;
        // Names the PPS text cannot hold would stop every later report.
        QTest::newRow("name starting with [") << objectText({{"dat", QVariantList{entry("[Work] Mail", 2, true)}}}) << true;
        QTest::newRow("name with a colon") << objectText({{"dat", QVariantList{entry("Jane: Work", 2, true)}}}) << true;
        QTest::newRow("name starting with -") << objectText({{"dat", QVariantList{entry("-x", 2, true)}}}) << true;
    }
    void badUpdatesChangeNothing()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, reported);
        // hubAccounts is seeded with A only, so any name a bad update added would show in the
        // checks below.
        Hub hub({{"A", entry("A", 1, false)}}, {{"hubAccounts", QStringList{"A"}}});
        writeRaw(text);
        if (reported)
            QVERIFY(hub.waitForReport());
        else
            QTest::qWait(200);
        QCOMPARE(hub.probe().accountMap().keys(), QStringList{"A"});
        QCOMPARE(hub.probe().hubAccounts(), QStringList{"A"});
        QVERIFY(hub.datagramsStartingWith("newHubAccount$$").isEmpty());
        // The reader carries on with the next good update.
        QVERIFY(hub.publish({entry("B", 1, false)}));
        QVERIFY(hub.probe().accountMap().contains("B"));
    }

    // Accounts at zero that no slot can show go once the table passes 64;
    // one with unread items stays, and so do the 20 most recent.
    void idleAccountsAreForgotten()
    {
        Hub hub;
        // 101 entries: Busy with 3 unread, then idle000 to idle099 at zero, with the last one
        // listed being the most recent.
        QVariantList dat{entry("Busy", 3, false)};
        for (int i = 0; i < 100; ++i)
            dat << entry(QStringLiteral("idle%1").arg(i, 3, 10, QLatin1Char('0')), 0, false);
        QVERIFY(hub.publish(dat));
        const QVariantMap table = hub.probe().accountMap();
        // The table is trimmed to 64 entries. Busy stays for its unread items and idle099, listed
        // last, stays too, while idle000 is dropped.
        QCOMPARE(table.size(), 64);
        QVERIFY(table.contains("Busy"));
        QVERIFY(table.contains("idle099"));
        QVERIFY(!table.contains("idle000"));
        QCOMPARE(hub.probe().hubAccounts().size(), 64);
        QCOMPARE(savedSettings().value("enabledHubAccounts").toStringList().size(), 64);
        // No forgotten name is announced as new.
        for (const QByteArray &d : hub.datagramsStartingWith("newHubAccount$$"))
            QVERIFY(table.contains(QString::fromUtf8(d.mid(15))));
    }

    void largeUpdates()
    {
        Hub hub;
        QVariantList dat;
        for (int i = 0; i < 10000; ++i)
            dat << entry(QStringLiteral("acc%1").arg(i, 5, 10, QLatin1Char('0')), 1, false);
        // A last entry with a one-megabyte extra field makes the report too large for one
        // datagram.
        dat << QVariantMap{{"accountName", "Big"}, {"icon", "/x.png"}, {"note", QString(1024 * 1024, 'x')}};
        // The table is now too large for one datagram, so no report is
        // awaited: the table itself must be complete.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not sending a message of \\d+ bytes"));
        writeRaw(objectText({{"dat", dat}}));
        // The table keeps the 128 most recent, the newest 20 among them.
        QTRY_VERIFY_WITH_TIMEOUT(hub.probe().accountMap().contains("Big"), 20000);
        QCOMPARE(hub.probe().accountMap().size(), 128);
        QCOMPARE(hub.probe().hubAccounts().size(), 128);
        QCOMPARE(hub.probe().accountOrder().size(), 20);
        QCOMPARE(hub.probe().accountOrder().first(), QStringLiteral("Big"));
        // Of the 10001 entries, the newest, acc09999, is among the 128 kept, while the oldest,
        // acc00000, is dropped.
        QVERIFY(hub.probe().accountMap().contains("acc09999"));
        QVERIFY(!hub.probe().accountMap().contains("acc00000"));
        QCOMPARE(savedSettings().value("enabledHubAccounts").toStringList().size(), 128);
    }
};

QTEST_GUILESS_MAIN(TestHubAccounts)
#include "tst_hubaccounts.moc"
