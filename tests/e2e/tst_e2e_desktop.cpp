// The service on a Linux desktop without any PPS object: hub accounts from
// desktop notifications, the lock state from logind, the battery from
// UPower. The desktop's services are python3-dbusmock templates on private
// buses; notify-send is a real client.

#include "desktopbus.h"
#include "e2esteps.h"
#include "messagetext.h"
#include "platform/ppscodec.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kDisplayDevice = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");

QList<Entries> stateMessages(UdpPeer &watch)
{
    QList<Entries> out;
    for (const QByteArray &bytes : watch.received())
        if (hasHeader(QString::fromLatin1(bytes), "APPMESSAGE", "PEBBLE"))
            out << entriesOf(QString::fromLatin1(bytes));
    return out;
}

// Waits for the next state message and returns it (empty when none came).
Entries nextState(UdpPeer &watch)
{
    watch.clear();
    if (!watch.waitFor(1, 10000))
        return Entries();
    QTest::qWait(400); // a second one would follow the 300 ms wait
    const QList<Entries> sent = stateMessages(watch);
    return sent.isEmpty() ? Entries() : sent.last();
}

// Waits up to 10 s for a state message that `wanted` accepts and returns
// it; otherwise the last one seen. Clear the peer before the action.
template <typename Wanted>
Entries stateWhere(UdpPeer &watch, Wanted wanted)
{
    QDeadlineTimer deadline(10000);
    Entries last;
    int seen = 0;
    while (!deadline.hasExpired()) {
        watch.waitFor(seen + 1, 100);
        const QList<Entries> sent = stateMessages(watch);
        for (; seen < sent.size(); ++seen) {
            last = sent.at(seen);
            if (wanted(last))
                return last;
        }
    }
    return last;
}

// Whether any of the six slots shows the picture.
bool showsPicture(const Entries &state, int picture)
{
    for (int slot = 0; slot < 12; slot += 2)
        if (state.value(QString::number(slot)).first == QString::number(picture))
            return true;
    return false;
}

QString slotText(const Entries &state, int picture)
{
    for (int slot = 0; slot < 12; slot += 2)
        if (state.value(QString::number(slot)).first == QString::number(picture))
            return state.value(QString::number(slot + 1)).first;
    return QString();
}

// A service on the private buses, choosing its sources itself.
void useDesktop(ServiceProcess &service, const PrivateBus &session, const PrivateBus &system)
{
    service.setEnv("DBUS_SESSION_BUS_ADDRESS", session.address);
    service.setEnv("DBUS_SYSTEM_BUS_ADDRESS", system.address);
    service.setEnv("GLIMMORA_PLATFORM", QString());
    service.setEnv("XDG_SESSION_ID", QString());
}

void writeSettings(const QTemporaryDir &dir, const QByteArray &extra = QByteArray())
{
    QDir(dir.path()).mkpath("data");
    QFile settings(dir.filePath("data/settings.json"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("{\"uuidInUse\": \"0123456789abcdef0123456789abcde0\", \"showWeatherDropDown\": false,"
                   " \"showCalendarDropDown\": false" + extra + "}");
}

int notifySend(const PrivateBus &session, const QStringList &args)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", session.address);
    tool.setProcessEnvironment(env);
    tool.start("notify-send", args);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// The notification server reports a notification closed.
void serverCloses(const DBusMock &server, uint id, uint reason)
{
    const QDBusMessage reply = server.mock(kNotificationsPath, "EmitSignal",
                                           {kNotifications, "NotificationClosed", "uu",
                                            QVariantList{variant(id), variant(reason)}});
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}
} // namespace

class TestE2eDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("notify-send").isEmpty())
            QFAIL("notify-send is missing: scripts/install-deps installs libnotify-bin");
    }

    void notificationsBecomeHubSlots()
    {
        PrivateBus session;
        PrivateBus system;
        QVERIFY(session.isUp() && system.isUp());
        DBusMock server(session, {"--template", "notification_daemon"}, kNotifications);
        QVERIFY(server.ready());

        QTemporaryDir dir;
        writeSettings(dir);
        UdpPeer watch(9877);
        ServiceProcess service(dir.path());
        useDesktop(service, session, system);
        QVERIFY2(service.start(), service.log().constData());
        QVERIFY(service.log().contains("Hub accounts: from desktop notifications on the session bus"));
        QTest::qWait(700);

        // A mail client's notification is the e-mail slot, new.
        QCOMPARE(notifySend(session, {"-a", "Thunderbird", "New mail", "From: someone"}), 0);
        Entries state = nextState(watch);
        QCOMPARE(slotText(state, 22), QStringLiteral("1 *"));
        QCOMPARE(notifySend(session, {"-a", "Thunderbird", "New mail"}), 0);
        QCOMPARE(slotText(nextState(watch), 22), QStringLiteral("2 *"));

        // Expired stays unread; a replacement takes its place.
        serverCloses(server, 1, 1);
        QCOMPARE(notifySend(session, {"-a", "Thunderbird", "-r", "2", "Newer mail"}), 0);
        QCOMPARE(slotText(nextState(watch), 22), QStringLiteral("2 *"));

        // The user closes one: one left, no longer new; then the last.
        serverCloses(server, 1, 2);
        QCOMPARE(slotText(nextState(watch), 22), QStringLiteral("1"));
        serverCloses(server, 2, 2);
        QVERIFY(!showsPicture(nextState(watch), 22));

        // A transient notification is not counted: the next one is the first.
        QCOMPARE(notifySend(session, {"-e", "-a", "Geary", "Passing by"}), 0);
        QCOMPARE(notifySend(session, {"-a", "Geary", "Stays"}), 0);
        QCOMPARE(slotText(nextState(watch), 22), QStringLiteral("1 *"));

        // Any other application keeps its name and the Notifications picture.
        QCOMPARE(notifySend(session, {"-a", "Backup Tool", "Done"}), 0);
        QCOMPARE(slotText(nextState(watch), 25), QStringLiteral("1 *"));

        QCOMPARE(service.stopWith(SIGTERM), 0);
        // Only names and counts are kept.
        const QByteArray saved = readFile(dir.filePath("data/accountsSaveFile.json"));
        QVERIFY(saved.contains("Backup Tool"));
        QVERIFY(!saved.contains("Done") && !saved.contains("Stays") && !saved.contains("someone"));
        QVERIFY(!service.log().contains("From: someone"));
    }

    void lockStateFromLogindReachesVip()
    {
        PrivateBus session;
        PrivateBus system;
        QVERIFY(session.isUp() && system.isUp());
        DBusMock logind(system, {"--template", "logind"}, kLogind, true);
        QVERIFY(logind.ready());
        // The template's GetUser cannot build its path from a number.
        const QDBusMessage fixed = logind.mock("/org/freedesktop/login1", "AddMethod",
                                               {"org.freedesktop.login1.Manager", "GetUser", "u", "o",
                                                "ret = '/org/freedesktop/login1/user/%i' % args[0]"});
        QVERIFY2(fixed.type() == QDBusMessage::ReplyMessage, qPrintable(fixed.errorMessage()));
        const QDBusMessage added = logind.mock("/org/freedesktop/login1", "AddSession",
                                               {"c1", "seat0", uint(::getuid()), "tester", true});
        QVERIFY2(added.type() == QDBusMessage::ReplyMessage, qPrintable(added.errorMessage()));
        const QString sessionPath = added.arguments().first().toString();
        // A user service belongs to no session: the user's display session counts.
        QDBusArgument display;
        display.beginStructure();
        display << QStringLiteral("c1") << QDBusObjectPath(sessionPath);
        display.endStructure();
        const QString userPath = QStringLiteral("/org/freedesktop/login1/user/%1").arg(::getuid());
        QDBusMessage set = system.call(kLogind, userPath, "org.freedesktop.DBus.Properties", "Set",
                                       {"org.freedesktop.login1.User", "Display", variant(QVariant::fromValue(display))});
        QVERIFY2(set.type() == QDBusMessage::ReplyMessage, qPrintable(set.errorMessage()));

        QTemporaryDir dir;
        writeSettings(dir, ", \"vipModeOn\": true, \"vipList\": [512]");
        QCOMPARE(runSim({"message", "--pps-root", dir.filePath("pps"), "--account", "13", "--message", "1"}), 0);
        UdpPeer watch(9877);
        ServiceProcess service(dir.path());
        useDesktop(service, session, system);
        QVERIFY2(service.start(), service.log().constData());
        QVERIFY2(service.log().contains("Lock state: from the logind session " + sessionPath.toUtf8()),
                 service.log().constData());
        QTest::qWait(1200);

        const auto setLocked = [&](bool locked) {
            const QDBusMessage reply = system.call(kLogind, sessionPath, "org.freedesktop.login1.Session",
                                                   "SetLockedHint", {locked});
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
            QVERIFY(service.waitForLog(QByteArray("Lock state is now ") + (locked ? "2" : "1")));
        };
        setLocked(true);
        QCOMPARE(runSim({"message", "--pps-root", dir.filePath("pps"), "--account", "13", "--message", "512"}), 0);
        Entries state = nextState(watch);
        QCOMPARE(slotText(state, 41), QStringLiteral("VIP"));
        // Locked, the VIP slot waits for the unlock, which clears it at once.
        setLocked(false);
        state = nextState(watch);
        QVERIFY(!state.isEmpty());
        QVERIFY(!showsPicture(state, 41));
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }

    // Without logind, the session's screen saver gives the lock state; the
    // notification server's Inhibited property is the bedside mode.
    void screenSaverAndDoNotDisturb()
    {
        PrivateBus session;
        PrivateBus system;
        QVERIFY(session.isUp() && system.isUp());
        const QString saverName = QStringLiteral("org.freedesktop.ScreenSaver");
        const QString saverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
        DBusMock saver(session, {saverName, saverPath, saverName}, saverName);
        QVERIFY(saver.ready());
        QDBusMessage reply = saver.mock(saverPath, "AddMethod", {saverName, "GetActive", "", "b", "ret = False"});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        DBusMock server(session, {"--template", "notification_daemon"}, kNotifications);
        QVERIFY(server.ready());
        reply = server.mock(kNotificationsPath, "AddProperty", {kNotifications, "Inhibited", variant(false)});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));

        QTemporaryDir dir;
        writeSettings(dir, ", \"numberOfVibrationsDropDown\": 2");
        UdpPeer watch(9877);
        ServiceProcess service(dir.path());
        useDesktop(service, session, system);
        QVERIFY2(service.start(), service.log().constData());
        QVERIFY(service.log().contains("Lock state: from the screen saver org.freedesktop.ScreenSaver"));
        QVERIFY(service.log().contains("Bedside mode: from the notification server's do-not-disturb state"));
        QTest::qWait(700);

        reply = saver.mock(saverPath, "EmitSignal", {saverName, "ActiveChanged", "b", QVariantList{variant(true)}});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QVERIFY(service.waitForLog("Lock state is now 2"));

        // Do not disturb: the new mail arrives without vibrating.
        reply = session.call(kNotifications, kNotificationsPath, "org.freedesktop.DBus.Properties", "Set",
                             {kNotifications, "Inhibited", variant(true)});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        QVERIFY(service.waitForLog("Bedside mode is now on"));
        watch.clear();
        QCOMPARE(notifySend(session, {"-a", "Evolution", "New mail"}), 0);
        Entries state = stateWhere(watch, [](const Entries &e) { return slotText(e, 22) == "1 *"; });
        QCOMPARE(slotText(state, 22), QStringLiteral("1 *"));
        QCOMPARE(state.value("12"), Entry("0", "int"));

        reply = session.call(kNotifications, kNotificationsPath, "org.freedesktop.DBus.Properties", "Set",
                             {kNotifications, "Inhibited", variant(false)});
        QVERIFY(service.waitForLog("Bedside mode is now off"));
        QTest::qWait(500); // the state message of the change itself
        watch.clear();
        QCOMPARE(notifySend(session, {"-a", "Evolution", "Another mail"}), 0);
        state = stateWhere(watch, [](const Entries &e) { return slotText(e, 22) == "2 *"; });
        QCOMPARE(slotText(state, 22), QStringLiteral("2 *"));
        QCOMPARE(state.value("12"), Entry("2", "int"));
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }

    void batteryFromUPower()
    {
        PrivateBus session;
        PrivateBus system;
        QVERIFY(session.isUp() && system.isUp());
        DBusMock upower(system, {"--template", "upower"}, kUPower, true);
        QVERIFY(upower.ready());
        // A discharging battery at 64 %.
        const QDBusMessage setUp = upower.mock("/org/freedesktop/UPower", "SetupDisplayDevice",
                                               {2u, 2u, 64.0, 30.0, 50.0, 10.0, qint64(3600), qint64(0), true,
                                                "battery-good-symbolic", 1u});
        QVERIFY2(setUp.type() == QDBusMessage::ReplyMessage, qPrintable(setUp.errorMessage()));

        QTemporaryDir dir;
        writeSettings(dir);
        UdpPeer watch(9877);
        ServiceProcess service(dir.path());
        useDesktop(service, session, system);
        QVERIFY2(service.start(), service.log().constData());
        QVERIFY(service.log().contains("Battery: from UPower's display device"));
        QCOMPARE(nextState(watch).value("13"), Entry("64", "int"));

        const QDBusMessage changed = upower.mock("/org/freedesktop/UPower", "SetDeviceProperties",
                                                 {QVariant::fromValue(QDBusObjectPath(kDisplayDevice)),
                                                  QVariantMap{{"Percentage", 41.6}}});
        QVERIFY2(changed.type() == QDBusMessage::ReplyMessage, qPrintable(changed.errorMessage()));
        QCOMPARE(nextState(watch).value("13"), Entry("42", "int"));
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }

    // 10,000 notifications from 50 applications in one burst.
    void notificationStorm()
    {
        PrivateBus session;
        PrivateBus system;
        QVERIFY(session.isUp() && system.isUp());
        DBusMock server(session, {"--template", "notification_daemon"}, kNotifications);
        QVERIFY(server.ready());
        QTemporaryDir dir;
        writeSettings(dir);
        UdpPeer watch(9877);
        UdpPeer ui(10770);
        ServiceProcess service(dir.path());
        useDesktop(service, session, system);
        service.setEnv("QT_LOGGING_RULES", "glimmora.*.debug=false");
        QVERIFY2(service.launch() && service.waitForLog("Hub accounts: from desktop notifications"),
                 service.log().constData());
        QTest::qWait(1500);
        watch.clear();

        constexpr int kApps = 50;
        constexpr int kEach = 200;
        QDBusConnection client = session.connection();
        QList<QDBusPendingCall> calls;
        for (int i = 0; i < kApps * kEach; ++i) {
            QDBusMessage notify = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, "Notify");
            notify.setArguments({QStringLiteral("Storm App %1").arg(i % kApps, 2, 10, QLatin1Char('0')), 0u, QString(),
                                 QStringLiteral("Summary %1").arg(i), QString(), QStringList(), QVariantMap(), -1});
            calls << client.asyncCall(notify);
        }
        QElapsedTimer sent;
        sent.start();
        for (QDBusPendingCall &call : calls) {
            call.waitForFinished();
            QVERIFY2(!call.isError(), qPrintable(call.error().message()));
        }
        qInfo() << "notifications answered after" << sent.elapsed() << "ms";

        // The last report of the table holds every application with all of its notifications.
        QVariantMap table;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QByteArrayList got = ui.received();
                for (auto it = got.crbegin(); it != got.crend(); ++it) {
                    if (it->startsWith("accounts$$")) {
                        table = PpsCodec::decode(it->mid(10));
                        break;
                    }
                }
                return table.size() == kApps
                       && std::all_of(table.cbegin(), table.cend(), [](const QVariant &record) {
                              return record.toMap().value("unreadCount").toInt() == kEach;
                          });
            }(),
            60000);
        QTest::qWait(500);
        const int stateMessages = watch.received().size();
        qInfo() << "state messages for" << kApps * kEach << "notifications:" << stateMessages;
        // Coalesced by the 300 ms wait: far fewer messages than notifications.
        QVERIFY(stateMessages >= 1);
        QVERIFY(stateMessages < 200);
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eDesktop)
#include "tst_e2e_desktop.moc"
