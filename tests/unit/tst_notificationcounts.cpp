// Counting desktop notifications per application, and which watch account
// an application becomes.

#include "platform/desktop/notificationcounts.h"
#include "testservice.h"

#include <QTest>

namespace {
// Runs a script of events: "N<id> <app>" a notification, with " r<id>" it
// replaces one and with " t" it is transient; "C<id>:<reason>" the server
// closed one.
void play(NotificationCounts &counts, const QString &script)
{
    for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = step.trimmed().split(QLatin1Char(' '));
        const QString head = words.first();
        if (head.startsWith(QLatin1Char('C'))) {
            const QStringList parts = head.mid(1).split(QLatin1Char(':'));
            counts.closed(parts.at(0).toUInt(), parts.at(1).toUInt());
            continue;
        }
        NotifyCall call;
        call.appName = words.at(1);
        for (const QString &word : words.mid(2)) {
            if (word == QLatin1String("t"))
                call.transient = true;
            else if (word.startsWith(QLatin1Char('r')))
                call.replacesId = word.mid(1).toUInt();
        }
        counts.notified(call, head.mid(1).toUInt());
    }
}

QVariantMap entryFor(const QVariantList &entries, const QString &accountName)
{
    for (const QVariant &entry : entries)
        if (entry.toMap().value("accountName") == accountName)
            return entry.toMap();
    return QVariantMap();
}
} // namespace

class TestNotificationCounts : public QObject
{
    Q_OBJECT
private slots:
    void counting_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("key"); // the account counted
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("splat");
        const QString mail = QStringLiteral("envelope.png");
        QTest::newRow("one notification") << "N1 Thunderbird" << mail << 1 << true;
        QTest::newRow("expired stays unread") << "N1 Thunderbird; C1:1" << mail << 1 << true;
        QTest::newRow("closed by the user") << "N1 Thunderbird; C1:2" << mail << 0 << false;
        QTest::newRow("closed by the application") << "N1 Thunderbird; N2 Thunderbird; C1:3" << mail << 1 << true;
        QTest::newRow("an unnamed reason closes") << "N1 Thunderbird; C1:4" << mail << 0 << false;
        QTest::newRow("the user closed one, the rest is seen") << "N1 Thunderbird; N2 Thunderbird; C1:2" << mail << 1 << false;
        QTest::newRow("new after the user closed one") << "N1 Thunderbird; N2 Thunderbird; C1:2; N3 Thunderbird" << mail << 2 << true;
        QTest::newRow("expired ones do not end the splat") << "N1 Thunderbird; C1:1; N2 Thunderbird; C2:1" << mail << 2 << true;
        QTest::newRow("replacement with the same id") << "N1 Thunderbird; N1 Thunderbird r1" << mail << 1 << true;
        QTest::newRow("replacement with a new id") << "N1 Thunderbird; N2 Thunderbird r1; C1:2" << mail << 1 << true;
        QTest::newRow("replacing an unknown one adds") << "N5 Thunderbird r4" << mail << 1 << true;
        QTest::newRow("transient") << "N1 Thunderbird t" << mail << 0 << false;
        QTest::newRow("transient replacement removes") << "N1 Thunderbird; N1 Thunderbird r1 t" << mail << 0 << false;
        QTest::newRow("closing an unknown id") << "N1 Thunderbird; C9:2" << mail << 1 << true;
        QTest::newRow("mail clients share the account") << "N1 Thunderbird; N2 Geary; N3 Evolution" << mail << 3 << true;
        QTest::newRow("an id given out again") << "N1 Thunderbird; N1 Tool" << mail << 0 << false;
        QTest::newRow("other applications by name") << "N1 Tool; N2 Tool; N3 Thunderbird" << "Tool" << 2 << true;
    }
    void counting()
    {
        QFETCH(QString, script);
        QFETCH(QString, key);
        QFETCH(int, unread);
        QFETCH(bool, splat);
        NotificationCounts counts;
        play(counts, script);
        QCOMPARE(counts.unreadCount(key), unread);
        const QVariantList entries = counts.takeChanges();
        QVariantMap entry;
        for (const QVariant &e : entries)
            if (e.toMap().value("icon").toString() == key || e.toMap().value("accountName").toString() == key)
                entry = e.toMap();
        QCOMPARE(entry.value("unreadCount").toInt(), unread);
        QCOMPARE(entry.value("splat").toBool(), splat);
    }

    void changesComeOnceInOrderAndEmptyAccountsAreForgotten()
    {
        NotificationCounts counts;
        play(counts, "N1 Alpha; N2 Beta; N3 Alpha");
        QVariantList entries = counts.takeChanges();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).toMap().value("accountName"), QVariant("Beta"));
        QCOMPARE(entries.at(1).toMap().value("accountName"), QVariant("Alpha"));
        QVERIFY(!counts.hasChanges());
        QVERIFY(counts.takeChanges().isEmpty());

        play(counts, "C2:2");
        entries = counts.takeChanges();
        QCOMPARE(entryFor(entries, "Beta").value("unreadCount"), QVariant(0));
        QCOMPARE(counts.trackedAccounts(), 1);
        QCOMPARE(counts.trackedNotifications(), 2);
    }

    void memoryIsBounded()
    {
        NotificationCounts counts;
        NotifyCall call;
        call.appName = QStringLiteral("Chatterbox");
        const int many = NotificationCounts::kMaxPerAccount + 500;
        for (int id = 1; id <= many; ++id)
            counts.notified(call, quint32(id));
        QCOMPARE(counts.unreadCount("Chatterbox"), NotificationCounts::kMaxPerAccount);
        QCOMPARE(counts.trackedNotifications(), NotificationCounts::kMaxPerAccount);
        // The oldest went; closing it now changes nothing, closing a kept one does.
        counts.closed(1, 2);
        QCOMPARE(counts.unreadCount("Chatterbox"), NotificationCounts::kMaxPerAccount);
        counts.closed(quint32(many), 2);
        QCOMPARE(counts.unreadCount("Chatterbox"), NotificationCounts::kMaxPerAccount - 1);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("applications hold unread notifications"));
        for (int app = 0; app < NotificationCounts::kMaxAccounts + 10; ++app) {
            call.appName = QStringLiteral("App %1").arg(app);
            counts.notified(call, quint32(100000 + app));
        }
        QCOMPARE(counts.trackedAccounts(), NotificationCounts::kMaxAccounts);
    }

    // Which watch account and picture an application becomes, through the
    // service's own account tables.
    void identities_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("desktopEntry");
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("picture");
        QTest::newRow("mail by name") << "Thunderbird" << "" << "Email" << 22;
        QTest::newRow("mail by desktop entry") << "Mozilla" << "org.mozilla.Thunderbird" << "Email" << 22;
        QTest::newRow("desktop entry with suffix") << "" << "org.gnome.Geary.desktop" << "Email" << 22;
        QTest::newRow("phone SMS") << "Chats" << "sm.puri.Chatty" << "Text Messages" << 27;
        QTest::newRow("Plasma Mobile SMS") << "Spacebar" << "org.kde.spacebar" << "Text Messages" << 27;
        QTest::newRow("phone calls") << "Calls" << "org.gnome.Calls" << "Calls" << 21;
        QTest::newRow("WhatsApp client") << "ZapZap" << "com.rtosta.zapzap" << "WhatsApp" << 30;
        QTest::newRow("Facebook") << "Facebook" << "" << "Facebook" << 23;
        QTest::newRow("Messenger client") << "Caprine" << "" << "Messenger" << 46;
        QTest::newRow("Twitter client") << "Cawbird" << "uk.co.ibboard.cawbird" << "Twitter" << 28;
        QTest::newRow("LinkedIn") << "LinkedIn" << "" << "LinkedIn" << 24;
        QTest::newRow("case does not matter") << "THUNDERBIRD" << "" << "Email" << 22;
        QTest::newRow("other application") << "Backup Tool" << "org.example.Backup" << "Backup Tool" << 25;
        QTest::newRow("known desktop entry wins") << "Backup Tool" << "org.gnome.Geary" << "Email" << 22;
        QTest::newRow("name from the desktop entry") << "" << "org.example.Backup" << "org.example.Backup" << 25;
        QTest::newRow("no name at all") << "" << "" << "Notifications" << 25;
        QTest::newRow("name the tables cannot carry") << "[Tool: 2]\n" << "" << "Tool 2]" << 25;
    }
    void identities()
    {
        QFETCH(QString, appName);
        QFETCH(QString, desktopEntry);
        QFETCH(QString, account);
        QFETCH(int, picture);
        ScratchDir scratch;
        TestService t;
        Service &service = t.start();
        const AppIdentity identity = identifyApp(appName, desktopEntry);
        const QString name = service.getAccountNameFromIcon(identity.icon, identity.accountName);
        QCOMPARE(name, account);
        QCOMPARE(service.getAccountKey(name), picture);
    }
};

QTEST_GUILESS_MAIN(TestNotificationCounts)
#include "tst_notificationcounts.moc"
