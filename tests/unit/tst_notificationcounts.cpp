// Counting desktop notifications per application, and which watch account
// an application becomes.

#include "platform/desktop/notificationcounts.h"
#include "testservice.h"

#include <QTest>

namespace {
// Runs a script of events: "N<id> <app>" a notification, with " r<id>" it
// replaces one, with " t" it is transient and with " s<tag>" it carries a
// stack tag; "C<id>:<reason>" the server closed one; "S" another server
// took the name.
void play(NotificationCounts &counts, const QString &script)
{
    // Steps are separated by ';' with empty ones skipped. Each step is trimmed and split on single
    // spaces, so an app name in a script cannot contain a space.
    for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = step.trimmed().split(QLatin1Char(' '));
        const QString head = words.first();
        if (head == QLatin1String("S")) {
            counts.serverChanged();
            continue;
        }
        // The reasons follow the freedesktop close reasons: 1 expired, 2 dismissed by the user, 3
        // closed by a CloseNotification call, 4 undefined.
        if (head.startsWith(QLatin1Char('C'))) {
            const QStringList parts = head.mid(1).split(QLatin1Char(':'));
            counts.closed(parts.at(0).toUInt(), parts.at(1).toUInt());
            continue;
        }
        // The head letter is not checked, so any head other than "S" or one starting with "C" is
        // played as a notification whose id follows the letter. For example "N2 Volume svol" is id
        // 2, app Volume, stack tag "vol".
        NotifyCall call;
        call.appName = words.at(1);
        for (const QString &word : words.mid(2)) {
            if (word == QLatin1String("t"))
                call.transient = true;
            else if (word.startsWith(QLatin1Char('r')))
                call.replacesId = word.mid(1).toUInt();
            else if (word.startsWith(QLatin1Char('s')))
                call.stackTag = word.mid(1);
        }
        counts.notified(call, head.mid(1).toUInt());
    }
}

// Returns the first entry with that account name, or an empty map when there is none.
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
    // key is matched against either the icon or the account name of the reported entry, so mail
    // rows use the envelope icon that all mail clients share.
    void counting_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("key"); // the account counted
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("splat");
        const QString mail = QStringLiteral("envelope.png");
        QTest::newRow("one notification") << "N1 Thunderbird" << mail << 1 << true;
        // An expired notification still counts as unread. A user close (2) or an undefined reason
        // (4) removes it, and only a user close also clears the splat on what is left.
        QTest::newRow("expired stays unread") << "N1 Thunderbird; C1:1" << mail << 1 << true;
        QTest::newRow("closed by the user") << "N1 Thunderbird; C1:2" << mail << 0 << false;
        QTest::newRow("closed by the application") << "N1 Thunderbird; N2 Thunderbird; C1:3" << mail << 1 << true;
        QTest::newRow("an unnamed reason closes") << "N1 Thunderbird; C1:4" << mail << 0 << false;
        QTest::newRow("the user closed one, the rest is seen") << "N1 Thunderbird; N2 Thunderbird; C1:2" << mail << 1 << false;
        // A new notification after a user close brings the splat back.
        QTest::newRow("new after the user closed one") << "N1 Thunderbird; N2 Thunderbird; C1:2; N3 Thunderbird" << mail << 2 << true;
        QTest::newRow("expired ones do not end the splat") << "N1 Thunderbird; C1:1; N2 Thunderbird; C2:1" << mail << 2 << true;
        QTest::newRow("replacement with the same id") << "N1 Thunderbird; N1 Thunderbird r1" << mail << 1 << true;
        // Id 1 was already replaced by id 2, so closing 1 afterwards changes nothing.
        QTest::newRow("replacement with a new id") << "N1 Thunderbird; N2 Thunderbird r1; C1:2" << mail << 1 << true;
        QTest::newRow("replacing an unknown one adds") << "N5 Thunderbird r4" << mail << 1 << true;
        QTest::newRow("transient") << "N1 Thunderbird t" << mail << 0 << false;
        QTest::newRow("transient replacement removes") << "N1 Thunderbird; N1 Thunderbird r1 t" << mail << 0 << false;
        QTest::newRow("closing an unknown id") << "N1 Thunderbird; C9:2" << mail << 1 << true;
        QTest::newRow("mail clients share the account") << "N1 Thunderbird; N2 Geary; N3 Evolution" << mail << 3 << true;
        // A reused id moves to the new application, so the mail account drops to 0.
        QTest::newRow("an id given out again") << "N1 Thunderbird; N1 Tool" << mail << 0 << false;
        // dunst closes the notification a tagged one takes over as expired.
        QTest::newRow("stack tag takes over") << "N1 Volume svol; N2 Volume svol; C1:1; N3 Volume svol; C2:1"
                                              << "Volume" << 1 << true;
        QTest::newRow("stack tags are per application") << "N1 Volume sx; N2 Player sx" << "Volume" << 1 << true;
        QTest::newRow("other tags stay") << "N1 Player sa; N2 Player sb" << "Player" << 2 << true;
        QTest::newRow("a restarted server forgets all") << "N1 Thunderbird; N2 Thunderbird; S" << mail << 0 << false;
        QTest::newRow("ids after a restart are the new server's")
            << "N1 Thunderbird; N2 Signal; S; N1 Signal; N2 Signal" << "ic_textmessage.png" << 2 << true;
        // An application named like a watch account joins that account, here the mail one.
        QTest::newRow("an app named like a watch account counts there") << "N1 Thunderbird; N2 Email" << mail << 2 << true;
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
        // The loop keeps the last matching entry. An account missing from the changes reads as 0
        // and false, which matches rows that expect both.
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
        // Two accounts changed; they come back ordered by their last change, so Alpha, touched
        // last by N3, comes after Beta.
        play(counts, "N1 Alpha; N2 Beta; N3 Alpha");
        QVariantList entries = counts.takeChanges();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).toMap().value("accountName"), QVariant("Beta"));
        QCOMPARE(entries.at(1).toMap().value("accountName"), QVariant("Alpha"));
        // takeChanges empties the pending changes, so a second call returns nothing.
        QVERIFY(!counts.hasChanges());
        QVERIFY(counts.takeChanges().isEmpty());

        // A user close empties Beta. It is reported once with 0 and then no longer tracked,
        // leaving Alpha's account and its two notifications.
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
        // Sends 500 more notifications than one account keeps, with ids from 1 upwards.
        const int many = NotificationCounts::kMaxPerAccount + 500;
        for (int id = 1; id <= many; ++id)
            counts.notified(call, quint32(id));
        // The account keeps only the newest kMaxPerAccount, dropping the oldest ones.
        QCOMPARE(counts.unreadCount("Chatterbox"), NotificationCounts::kMaxPerAccount);
        QCOMPARE(counts.trackedNotifications(), NotificationCounts::kMaxPerAccount);
        // The oldest went; closing it now changes nothing, closing a kept one does.
        counts.closed(1, 2);
        QCOMPARE(counts.unreadCount("Chatterbox"), NotificationCounts::kMaxPerAccount);
        counts.closed(quint32(many), 2);
        QCOMPARE(counts.unreadCount("Chatterbox"), NotificationCounts::kMaxPerAccount - 1);


    }

    void unknownAppsPastTheCapFoldIntoNotifications()
    {
        NotificationCounts counts;
        NotifyCall call;
        // Five hundred distinct apps with ids 1 to 500 exceed the named-app cap.
        for (int app = 0; app < 500; ++app) {
            call.appName = QStringLiteral("App %1").arg(app);
            counts.notified(call, quint32(app + 1));
        }
        // Past the cap every further app is counted under one shared account with the
        // notifications icon, hence the extra tracked account.
        QCOMPARE(counts.trackedAccounts(), NotificationCounts::kMaxNamedApps + 1);
        QCOMPARE(counts.unreadCount("notifications.png"), 500 - NotificationCounts::kMaxNamedApps);
        QCOMPARE(counts.unreadCount("App 0"), 1);
        // A named one keeps its own account.
        call.appName = QStringLiteral("App 0");
        // An app that got its own account before the cap keeps using it; id 5000 is unused so far.
        counts.notified(call, 5000);
        QCOMPARE(counts.unreadCount("App 0"), 2);
    }

    // Which watch account and picture an application becomes, through the
    // service's own account tables.
    void identities_data()
    {
        // desktopEntry is the desktop entry id the application sends, account the watch account
        // name expected and picture the key the service's tables give that name.
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("desktopEntry");
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("picture");
        QTest::newRow("mail by name") << "Thunderbird" << "" << "Email" << 22;
        QTest::newRow("mail by desktop entry") << "Mozilla" << "org.mozilla.Thunderbird" << "Email" << 22;
        // A trailing ".desktop" on the entry is ignored.
        QTest::newRow("desktop entry with suffix") << "" << "org.gnome.Geary.desktop" << "Email" << 22;
        QTest::newRow("phone SMS") << "Chats" << "sm.puri.Chatty" << "Text Messages" << 27;
        QTest::newRow("Plasma Mobile SMS") << "Spacebar" << "org.kde.spacebar" << "Text Messages" << 27;
        QTest::newRow("phone calls") << "Calls" << "org.gnome.Calls" << "Calls" << 21;
        QTest::newRow("WhatsApp client") << "ZapZap" << "com.rtosta.zapzap" << "WhatsApp" << 30;
        QTest::newRow("Facebook") << "Facebook" << "" << "Facebook" << 23;
        QTest::newRow("Messenger client") << "Caprine" << "" << "Messenger" << 46;
        QTest::newRow("Twitter client") << "Cawbird" << "uk.co.ibboard.cawbird" << "Twitter" << 28;
        QTest::newRow("LinkedIn") << "LinkedIn" << "" << "LinkedIn" << 24;
        // Known application names are matched without regard to case.
        QTest::newRow("case does not matter") << "THUNDERBIRD" << "" << "Email" << 22;
        QTest::newRow("other application") << "Backup Tool" << "org.example.Backup" << "Backup Tool" << 25;
        // A known desktop entry wins over an unknown application name.
        QTest::newRow("known desktop entry wins") << "Backup Tool" << "org.gnome.Geary" << "Email" << 22;
        QTest::newRow("name from the desktop entry") << "" << "org.example.Backup" << "org.example.Backup" << 25;
        // With neither a name nor an entry the account is Notifications.
        QTest::newRow("no name at all") << "" << "" << "Notifications" << 25;
        // The row expects the '[', ':' and line feed to be dropped and the ']' kept.
        QTest::newRow("name the tables cannot carry") << "[Tool: 2]\n" << "" << "Tool 2]" << 25;
        QTest::newRow("named like a watch account") << "Email" << "" << "Email" << 22;
        QTest::newRow("named like another") << "Voicemail" << "" << "Voicemail" << 29;
        // A long name is cut where a character ends, never inside an emoji.
        QTest::newRow("cut before an emoji") << QString(63, 'a') + QString::fromUtf8("\xF0\x9F\x93\xA7") << ""
                                             << QString(63, 'a') << 25;
    }
    void identities()
    {
        QFETCH(QString, appName);
        QFETCH(QString, desktopEntry);
        QFETCH(QString, account);
        QFETCH(int, picture);
        // Each row starts its own scratch directory and service, whose account tables turn the
        // identity's icon and name into a name and a picture.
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
