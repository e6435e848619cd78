// The service on a Linux desktop without any PPS object: hub accounts from
// desktop notifications, the lock state from logind, the battery from
// UPower. The desktop's services are python3-dbusmock templates on private
// buses; notify-send is a real client.

#include "desktopbus.h"
#include "e2esteps.h"
#include "platform/pps/ppscodec.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace {
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kDisplayDevice = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");

// Waits up to 10 s for a state message that `wanted` accepts and returns
// it; otherwise the last one seen (empty when none came).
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

// The text of the slot that shows the picture; empty when none does.
QString slotText(const Entries &state, int picture)
{
    for (int slot = 0; slot < 12; slot += 2)
        if (state.value(QString::number(slot)).first == QString::number(picture))
            return state.value(QString::number(slot + 1)).first;
    return QString();
}

bool showsPicture(const Entries &state, int picture)
{
    for (int slot = 0; slot < 12; slot += 2)
        if (state.value(QString::number(slot)).first == QString::number(picture))
            return true;
    return false;
}

// A state message whose slot with `picture` reads `text`.
auto slotReads(int picture, const QString &text)
{
    return [picture, text](const Entries &state) { return slotText(state, picture) == text; };
}

bool succeeded(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning() << reply.errorName() << reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

// A desktop's two buses, the watch's port and a service started on them
// in a scratch folder, choosing its sources itself. The desktop's services
// are started on the buses before the service.
struct Desktop
{
    PrivateBus session;
    PrivateBus system;
    QTemporaryDir dir;
    UdpPeer watch{9877};
    std::unique_ptr<ServiceProcess> service;

    bool isUp() const { return session.isUp() && system.isUp() && dir.isValid(); }

    // The service, not started yet.
    ServiceProcess &prepare(const QByteArray &extraSettings = QByteArray())
    {
        QDir(dir.path()).mkpath("data");
        QFile settings(dir.filePath("data/settings.json"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("{\"uuidInUse\": \"0123456789abcdef0123456789abcde0\", \"showWeatherDropDown\": false,"
                           " \"showCalendarDropDown\": false" + extraSettings + "}");
        service = std::make_unique<ServiceProcess>(dir.path());
        service->setEnv("DBUS_SESSION_BUS_ADDRESS", session.address);
        service->setEnv("DBUS_SYSTEM_BUS_ADDRESS", system.address);
        service->setEnv("GLIMMORA_PLATFORM", QString());
        service->setEnv("XDG_SESSION_ID", QString());
        return *service;
    }
    // Starts the service and lets its start-up messages go out.
    bool start(const QByteArray &extraSettings = QByteArray())
    {
        if (!prepare(extraSettings).start())
            return false;
        QTest::qWait(1200);
        return true;
    }
    QByteArray log() { return service ? service->log() : QByteArray(); }
    // Launches the service without debug output, for floods, and waits for
    // it to count desktop notifications.
    bool launchQuiet()
    {
        prepare().setEnv("QT_LOGGING_RULES", "glimmora.*.debug=false");
        return service->launch() && service->waitForLog("Hub accounts: from desktop notifications");
    }

    // Does `action` and returns the first state message after it that
    // `wanted` accepts.
    template <typename Action, typename Wanted>
    Entries stateAfter(Action action, Wanted wanted)
    {
        watch.clear();
        action();
        return stateWhere(watch, wanted);
    }

    // Runs a client on the desktop's session bus; its exit code.
    int run(const QString &program, const QStringList &args) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", session.address);
        tool.setProcessEnvironment(env);
        tool.start(program, args);
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }
    int notifySend(const QStringList &args) const { return run("notify-send", args); }
};

// The account table of the UI's latest "accounts$$" report; empty when none came.
QVariantMap lastAccountTable(UdpPeer &ui)
{
    const QByteArrayList got = ui.received();
    const auto last = std::find_if(got.crbegin(), got.crend(),
                                   [](const QByteArray &bytes) { return bytes.startsWith("accounts$$"); });
    return last == got.crend() ? QVariantMap() : PpsCodec::decode(last->mid(10));
}

// The notification server reports a notification closed.
bool serverCloses(const DBusMock &server, uint id, uint reason)
{
    return succeeded(server.mock(kNotificationsPath, "EmitSignal",
                                 {kNotifications, "NotificationClosed", "uu", QVariantList{variant(id), variant(reason)}}));
}
} // namespace

// A desktop with python3-dbusmock's notification server, the UI's port
// and a quiet service, for the floods.
struct Flood
{
    Desktop desktop;
    DBusMock server{desktop.session, {"--template", "notification_daemon"}, kNotifications};
    UdpPeer ui{10770};

    bool launch() { return desktop.isUp() && server.ready() && desktop.launchQuiet(); }
};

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
        Desktop d;
        QVERIFY(d.isUp());
        DBusMock server(d.session, {"--template", "notification_daemon"}, kNotifications);
        QVERIFY(server.ready());
        QVERIFY2(d.start(), d.log().constData());
        QVERIFY(d.log().contains("Hub accounts: from desktop notifications on the session bus"));
        const auto send = [&](const QStringList &args) { QCOMPARE(d.notifySend(args), 0); };

        // A mail client's notification is the e-mail slot, new.
        Entries state = d.stateAfter([&] { send({"-a", "Thunderbird", "New mail", "From: someone"}); },
                                     slotReads(22, "1 *"));
        QCOMPARE(slotText(state, 22), QStringLiteral("1 *"));
        state = d.stateAfter([&] { send({"-a", "Thunderbird", "New mail"}); }, slotReads(22, "2 *"));
        QCOMPARE(slotText(state, 22), QStringLiteral("2 *"));

        // Expired stays unread; a replacement takes its place.
        state = d.stateAfter([&] {
            QVERIFY(serverCloses(server, 1, 1));
            send({"-a", "Thunderbird", "-r", "2", "Newer mail"});
        }, [](const Entries &e) { return showsPicture(e, 22); });
        QCOMPARE(slotText(state, 22), QStringLiteral("2 *"));

        // The user closes one: one left, no longer new; then the last.
        state = d.stateAfter([&] { QVERIFY(serverCloses(server, 1, 2)); }, slotReads(22, "1"));
        QCOMPARE(slotText(state, 22), QStringLiteral("1"));
        state = d.stateAfter([&] { QVERIFY(serverCloses(server, 2, 2)); },
                             [](const Entries &e) { return !showsPicture(e, 22); });
        QVERIFY(!state.isEmpty());
        QVERIFY(!showsPicture(state, 22));

        // A transient notification is not counted: the next one is the first.
        state = d.stateAfter([&] {
            send({"-e", "-a", "Geary", "Passing by"});
            send({"-a", "Geary", "Stays"});
        }, [](const Entries &e) { return showsPicture(e, 22); });
        QTest::qWait(600); // a wrongly counted first one would show in a second message
        QCOMPARE(slotText(stateMessages(d.watch).last(), 22), QStringLiteral("1 *"));

        // Any other application keeps its name and the Notifications picture.
        state = d.stateAfter([&] { send({"-a", "Backup Tool", "Done"}); }, slotReads(25, "1 *"));
        QCOMPARE(slotText(state, 25), QStringLiteral("1 *"));

        QCOMPARE(d.service->stopWith(SIGTERM), 0);
        // Only names and counts are kept.
        const QByteArray saved = readFile(d.dir.filePath("data/accountsSaveFile.json"));
        QVERIFY(saved.contains("Backup Tool"));
        QVERIFY(!saved.contains("Done") && !saved.contains("Stays") && !saved.contains("someone"));
        QVERIFY(!d.log().contains("From: someone"));
    }

    void lockStateFromLogindReachesVip()
    {
        Desktop d;
        QVERIFY(d.isUp());
        DBusMock logind(d.system, {"--template", "logind"}, kLogind, true);
        QVERIFY(logind.ready());
        // The template's GetUser cannot build its path from a number.
        QVERIFY(succeeded(logind.mock("/org/freedesktop/login1", "AddMethod",
                                      {"org.freedesktop.login1.Manager", "GetUser", "u", "o",
                                       "ret = '/org/freedesktop/login1/user/%i' % args[0]"})));
        const QDBusMessage added = logind.mock("/org/freedesktop/login1", "AddSession",
                                               {"c1", "seat0", uint(::getuid()), "tester", true});
        QVERIFY(succeeded(added));
        const QString sessionPath = added.arguments().first().toString();
        // A user service belongs to no session: the user's display session counts.
        QDBusArgument display;
        display.beginStructure();
        display << QStringLiteral("c1") << QDBusObjectPath(sessionPath);
        display.endStructure();
        const QString userPath = QStringLiteral("/org/freedesktop/login1/user/%1").arg(::getuid());
        QVERIFY(succeeded(d.system.call(kLogind, userPath, "org.freedesktop.DBus.Properties", "Set",
                                        {"org.freedesktop.login1.User", "Display",
                                         variant(QVariant::fromValue(display))})));

        const QString pps = d.dir.filePath("pps");
        QCOMPARE(runSim({"message", "--pps-root", pps, "--account", "13", "--message", "1"}), 0);
        QVERIFY2(d.start(", \"vipModeOn\": true, \"vipList\": [512]"), d.log().constData());
        QVERIFY2(d.log().contains("Lock state: from the logind session " + sessionPath.toUtf8()), d.log().constData());

        const auto setLocked = [&](bool locked) {
            QVERIFY(succeeded(d.system.call(kLogind, sessionPath, "org.freedesktop.login1.Session", "SetLockedHint",
                                            {locked})));
            QVERIFY(d.service->waitForLog(QByteArray("Lock state is now ") + (locked ? "2" : "1")));
        };
        setLocked(true);
        Entries state = d.stateAfter([&] {
            QCOMPARE(runSim({"message", "--pps-root", pps, "--account", "13", "--message", "512"}), 0);
        }, slotReads(41, "VIP"));
        QCOMPARE(slotText(state, 41), QStringLiteral("VIP"));
        // Locked, the VIP slot waits for the unlock, which clears it at once.
        state = d.stateAfter([&] { setLocked(false); }, [](const Entries &e) { return !showsPicture(e, 41); });
        QVERIFY(!state.isEmpty());
        QVERIFY(!showsPicture(state, 41));
        QCOMPARE(d.service->stopWith(SIGTERM), 0);
    }

    // Without logind, the session's screen saver gives the lock state; the
    // notification server's Inhibited property is the bedside mode.
    void screenSaverAndDoNotDisturb()
    {
        Desktop d;
        QVERIFY(d.isUp());
        const QString saverName = QStringLiteral("org.freedesktop.ScreenSaver");
        const QString saverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
        DBusMock saver(d.session, {saverName, saverPath, saverName}, saverName);
        QVERIFY(saver.ready());
        QVERIFY(succeeded(saver.mock(saverPath, "AddMethod", {saverName, "GetActive", "", "b", "ret = False"})));
        DBusMock server(d.session, {"--template", "notification_daemon"}, kNotifications);
        QVERIFY(server.ready());
        QVERIFY(succeeded(server.mock(kNotificationsPath, "AddProperty", {kNotifications, "Inhibited", variant(false)})));

        QVERIFY2(d.start(", \"numberOfVibrationsDropDown\": 2"), d.log().constData());
        QVERIFY(d.log().contains("Lock state: from the screen saver org.freedesktop.ScreenSaver"));
        QVERIFY(d.log().contains("Bedside mode: from the notification server's do-not-disturb state"));

        QVERIFY(succeeded(saver.mock(saverPath, "EmitSignal",
                                     {saverName, "ActiveChanged", "b", QVariantList{variant(true)}})));
        QVERIFY(d.service->waitForLog("Lock state is now 2"));

        const auto setInhibited = [&](bool on) {
            QVERIFY(succeeded(d.session.call(kNotifications, kNotificationsPath, "org.freedesktop.DBus.Properties", "Set",
                                             {kNotifications, "Inhibited", variant(on)})));
            QVERIFY(d.service->waitForLog(QByteArray("Bedside mode is now ") + (on ? "on" : "off")));
            QTest::qWait(500); // the state message of the change itself
        };
        // Do not disturb: the new mail arrives without vibrating.
        setInhibited(true);
        Entries state = d.stateAfter([&] { QCOMPARE(d.notifySend({"-a", "Evolution", "New mail"}), 0); },
                                     slotReads(22, "1 *"));
        QCOMPARE(slotText(state, 22), QStringLiteral("1 *"));
        QCOMPARE(state.value("12"), Entry("0", "int"));

        setInhibited(false);
        state = d.stateAfter([&] { QCOMPARE(d.notifySend({"-a", "Evolution", "Another mail"}), 0); },
                             slotReads(22, "2 *"));
        QCOMPARE(slotText(state, 22), QStringLiteral("2 *"));
        QCOMPARE(state.value("12"), Entry("2", "int"));
        QCOMPARE(d.service->stopWith(SIGTERM), 0);
    }

    // GNOME Shell and Phosh: applications that use GLib's notification API
    // (AddNotification on org.gtk.Notifications), and do-not-disturb as the
    // banner setting in GSettings (a keyfile backend here; dconf on a phone).
    void glibNotificationsAndGnomeDoNotDisturb()
    {
        Desktop d;
        QVERIFY(d.isUp());
        QTemporaryDir config;
        const QString gtk = QStringLiteral("org.gtk.Notifications");
        const QString gtkPath = QStringLiteral("/org/gtk/Notifications");
        DBusMock shell(d.session, {gtk, gtkPath, gtk}, gtk);
        QVERIFY(shell.ready());
        QVERIFY(succeeded(shell.mock(gtkPath, "AddMethod", {gtk, "AddNotification", "ssa{sv}", "", ""})));
        QVERIFY(succeeded(shell.mock(gtkPath, "AddMethod", {gtk, "RemoveNotification", "ss", "", ""})));
        const auto environment = [&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DBUS_SESSION_BUS_ADDRESS", d.session.address);
            env.insert("GSETTINGS_BACKEND", "keyfile");
            env.insert("XDG_CONFIG_HOME", config.path());
            return env;
        };
        const auto run = [&](const QString &program, const QStringList &args) {
            QProcess tool;
            tool.setProcessEnvironment(environment());
            tool.setProcessChannelMode(QProcess::ForwardedChannels);
            tool.start(program, args);
            return tool.waitForFinished(15000) && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        };
        const auto glib = [&](const QString &action, const QString &id) {
            QCOMPARE(run("/usr/bin/python3", {GLIMMORA_SUPPORT "/glib_notify.py", "org.gnome.Geary", action, id}), 0);
        };
        const auto banners = [&](bool shown) {
            QCOMPARE(run("gsettings", {"set", "org.gnome.desktop.notifications", "show-banners", shown ? "true" : "false"}), 0);
            QVERIFY(d.service->waitForLog(QByteArray("Bedside mode is now ") + (shown ? "off" : "on")));
            QTest::qWait(500); // the state message of the change itself
        };

        ServiceProcess &service = d.prepare(", \"numberOfVibrationsDropDown\": 2");
        service.setEnv("GSETTINGS_BACKEND", "keyfile");
        service.setEnv("XDG_CONFIG_HOME", config.path());
        QVERIFY2(service.start(), d.log().constData());
        QVERIFY(d.log().contains("Hub accounts: from desktop notifications on the session bus"));
        QVERIFY(d.log().contains("Bedside mode: from GNOME's notification banners setting (GSettings)"));

        Entries state = d.stateAfter([&] { glib("send", "mail-1"); }, slotReads(22, "1 *"));
        QCOMPARE(slotText(state, 22), QStringLiteral("1 *"));
        QCOMPARE(state.value("12"), Entry("2", "int"));

        // Banners off: the next mail comes without vibrating.
        banners(false);
        state = d.stateAfter([&] { glib("send", "mail-2"); }, slotReads(22, "2 *"));
        QCOMPARE(state.value("12"), Entry("0", "int"));
        banners(true);

        // The same name again replaces; a withdrawn one is gone.
        state = d.stateAfter([&] {
            glib("send", "mail-2");
            glib("withdraw", "mail-1");
        }, slotReads(22, "1 *"));
        QCOMPARE(slotText(state, 22), QStringLiteral("1 *"));
        QCOMPARE(d.service->stopWith(SIGTERM), 0);
    }

    void batteryFromUPower()
    {
        Desktop d;
        QVERIFY(d.isUp());
        DBusMock upower(d.system, {"--template", "upower"}, kUPower, true);
        QVERIFY(upower.ready());
        // A discharging battery at 64 %.
        QVERIFY(succeeded(upower.mock("/org/freedesktop/UPower", "SetupDisplayDevice",
                                      {2u, 2u, 64.0, 30.0, 50.0, 10.0, qint64(3600), qint64(0), true,
                                       "battery-good-symbolic", 1u})));

        const auto level = [](const QString &percent) {
            return [percent](const Entries &e) { return e.value("13") == Entry(percent, "int"); };
        };
        QVERIFY2(d.prepare().start(), d.log().constData());
        QVERIFY(d.log().contains("Battery: from UPower's display device"));
        QCOMPARE(stateWhere(d.watch, level("64")).value("13"), Entry("64", "int"));

        const Entries state = d.stateAfter([&] {
            QVERIFY(succeeded(upower.mock("/org/freedesktop/UPower", "SetDeviceProperties",
                                          {QVariant::fromValue(QDBusObjectPath(kDisplayDevice)),
                                           QVariantMap{{"Percentage", 41.6}}})));
        }, level("42"));
        QCOMPARE(state.value("13"), Entry("42", "int"));
        QCOMPARE(d.service->stopWith(SIGTERM), 0);
    }

    // UPower started after the service (activated later, a slow boot) is
    // taken up; until it knows a battery, its word stands.
    void upowerStartedLaterTakesOver()
    {
        Desktop d;
        QVERIFY(d.isUp());
        QVERIFY2(d.prepare().start(), d.log().constData());
        QVERIFY(d.log().contains("No battery level to read"));
        DBusMock upower(d.system, {"--template", "upower"}, kUPower, true);
        QVERIFY(upower.ready());
        QVERIFY(d.service->waitForLog("Battery: UPower reports no system battery"));
        const Entries state = d.stateAfter([&] {
            QVERIFY(succeeded(upower.mock("/org/freedesktop/UPower", "SetupDisplayDevice",
                                          {2u, 2u, 64.0, 30.0, 50.0, 10.0, qint64(3600), qint64(0), true,
                                           "battery-good-symbolic", 1u})));
        }, [](const Entries &e) { return e.value("13") == Entry("64", "int"); });
        QCOMPARE(state.value("13"), Entry("64", "int"));
        QCOMPARE(d.service->stopWith(SIGTERM), 0);
    }

    // A real notification server from Debian: dunst on a virtual X display.
    // It closes a notification that a newer one of the same stack tag takes
    // over as expired, closes all on "dunstctl close-all" as the user, and
    // starts its ids again at 1 when it restarts.
    void realDunst()
    {
        if (QStandardPaths::findExecutable("dunst").isEmpty() || QStandardPaths::findExecutable("Xvfb").isEmpty())
            QFAIL("dunst or Xvfb is missing: scripts/install-deps installs them");
        Desktop d;
        QVERIFY(d.isUp());
        const QString display = QStringLiteral(":%1").arg(100 + QCoreApplication::applicationPid() % 400);
        QProcess xvfb;
        xvfb.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        xvfb.start("Xvfb", {display, "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        QVERIFY(xvfb.waitForStarted());
        QProcess dunst;
        const auto startDunst = [&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DBUS_SESSION_BUS_ADDRESS", d.session.address);
            env.insert("DISPLAY", display);
            dunst.setProcessEnvironment(env);
            dunst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            dunst.setStandardOutputFile(QProcess::nullDevice());
            dunst.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            QDeadlineTimer deadline(10000);
            do { // Xvfb may still be coming up
                dunst.start("dunst", {});
                if (dunst.waitForStarted() && d.session.waitForName(kNotifications, 2000))
                    return true;
                dunst.kill();
                dunst.waitForFinished();
            } while (!deadline.hasExpired());
            return false;
        };
        QVERIFY(startDunst());
        QVERIFY2(d.start(), d.log().constData());

        // Three volume pop-ups with one stack tag count once.
        Entries state = d.stateAfter([&] {
            for (int level : {10, 20, 30})
                QCOMPARE(d.notifySend({"-a", "Volume", "-h", "string:x-dunst-stack-tag:volume",
                                       QStringLiteral("Volume %1 %").arg(level)}), 0);
            QCOMPARE(d.notifySend({"-a", "Thunderbird", "New mail"}), 0);
            QCOMPARE(d.notifySend({"-a", "Thunderbird", "Another mail"}), 0);
        }, [](const Entries &e) { return slotText(e, 22) == "2 *" && slotText(e, 25) == "1 *"; });
        QCOMPARE(slotText(state, 25), QStringLiteral("1 *"));
        QCOMPARE(slotText(state, 22), QStringLiteral("2 *"));

        // The user closes them all.
        state = d.stateAfter([&] { QCOMPARE(d.run("dunstctl", {"close-all"}), 0); },
                             [](const Entries &e) { return !showsPicture(e, 22) && !showsPicture(e, 25); });
        QVERIFY(!showsPicture(state, 22));

        // A restarted dunst gives its ids out again from 1: the old
        // notifications are gone with it and no count moves between apps.
        state = d.stateAfter([&] { QCOMPARE(d.notifySend({"-a", "Thunderbird", "Mail before the restart"}), 0); },
                             slotReads(22, "1 *"));
        QCOMPARE(slotText(state, 22), QStringLiteral("1 *"));
        dunst.kill();
        dunst.waitForFinished();
        QVERIFY(startDunst());
        state = d.stateAfter([&] { QCOMPARE(d.notifySend({"-a", "Signal", "Hello"}), 0); }, slotReads(27, "1 *"));
        QCOMPARE(slotText(state, 27), QStringLiteral("1 *"));
        QVERIFY(!showsPicture(state, 22));
        QCOMPARE(d.service->stopWith(SIGTERM), 0);
        for (QProcess *p : {&dunst, &xvfb}) {
            p->kill();
            p->waitForFinished();
        }
    }

    // 2,000 applications each post one notification: past 32 they fold
    // into "Notifications", and the UI still gets the table.
    void twoThousandApplications()
    {
        constexpr int kApps = 2000;
        Flood flood;
        QVERIFY2(flood.launch(), flood.desktop.log().constData());
        Desktop &d = flood.desktop;
        UdpPeer &ui = flood.ui;
        ServiceProcess &service = *d.service;
        QDBusConnection client = d.session.connection();
        QList<QDBusPendingCall> calls;
        for (int i = 0; i < kApps; ++i) {
            QDBusMessage notify = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, "Notify");
            notify.setArguments({QStringLiteral("Application number %1").arg(i), 0u, QString(), QStringLiteral("Hello"),
                                 QString(), QStringList(), QVariantMap(), -1});
            calls << client.asyncCall(notify);
        }
        QDeadlineTimer deadline(60000);
        while (!calls.last().isFinished() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ui.received();
        }
        const auto complete = [&] {
            const QVariantMap table = lastAccountTable(ui);
            return table.size() == 33 && table.value("Notifications").toMap().value("unreadCount").toInt() == 1000;
        };
        QTRY_VERIFY_WITH_TIMEOUT(complete(), 30000);
        ui.clear();
        QCOMPARE(d.run(GLIMMORA_CTL_BINARY, {"START"}), 0);
        const auto answered = [&ui] {
            const QByteArrayList got = ui.received();
            return std::any_of(got.cbegin(), got.cend(), [](const QByteArray &b) { return b.startsWith("hubAccounts$$"); });
        };
        QTRY_VERIFY(answered());
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }

    // 10,000 notifications from 25 applications in one burst.
    void notificationStorm()
    {
        // Fewer applications than fold into "Notifications".
        constexpr int kApps = 25;
        constexpr int kEach = 400;
        Flood flood;
        QVERIFY2(flood.launch(), flood.desktop.log().constData());
        Desktop &d = flood.desktop;
        UdpPeer &ui = flood.ui;
        ServiceProcess &service = *d.service;
        QTest::qWait(1500);
        d.watch.clear();

        QDBusConnection client = d.session.connection();
        QList<QDBusPendingCall> calls;
        for (int i = 0; i < kApps * kEach; ++i) {
            QDBusMessage notify = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, "Notify");
            notify.setArguments({QStringLiteral("Storm App %1").arg(i % kApps, 2, 10, QLatin1Char('0')), 0u, QString(),
                                 QStringLiteral("Summary %1").arg(i), QString(), QStringList(), QVariantMap(), -1});
            calls << client.asyncCall(notify);
        }
        // The UI's reports are taken in all along: the socket would drop
        // them once its buffer is full.
        QDeadlineTimer deadline(60000);
        while (!calls.last().isFinished() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ui.received();
        }
        for (QDBusPendingCall &call : calls) {
            call.waitForFinished();
            QVERIFY2(!call.isError(), qPrintable(call.error().message()));
        }

        // The last report of the table holds every application with all of its notifications.
        const auto exact = [&] {
            const QVariantMap table = lastAccountTable(ui);
            return table.size() == kApps && std::all_of(table.cbegin(), table.cend(), [](const QVariant &record) {
                       return record.toMap().value("unreadCount").toInt() == kEach;
                   });
        };
        QTRY_VERIFY_WITH_TIMEOUT(exact(), 30000);
        QTest::qWait(500);
        const int stateMessages = d.watch.received().size();
        qInfo() << "state messages for" << kApps * kEach << "notifications:" << stateMessages;
        // Coalesced by the 300 ms wait: far fewer messages than notifications.
        QVERIFY(stateMessages >= 1);
        QVERIFY(stateMessages < 200);
        QCOMPARE(service.stopWith(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eDesktop)
#include "tst_e2e_desktop.moc"
