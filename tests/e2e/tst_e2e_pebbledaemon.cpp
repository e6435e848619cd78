// The watch behind the Linux Pebble daemon: the real service on a private
// session bus, with a python3-dbusmock stand-in for the daemon written from
// its published interface (tests/support/pebble_daemon_mock.py).

#include "desktopbus.h"
#include "serviceprocess.h"
#include "service/service.h"
#include "udppeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
const QString kDaemon = QStringLiteral("org.cobble.Daemon");
const QString kDaemonPath = QStringLiteral("/org/cobble/Daemon");
const QString kTestInterface = QStringLiteral("com.Quorvex.Test.PebbleDaemon");
const QString kUuid = watchfaceUuidBase() + "0";

// Our first variant as the daemon writes UUIDs: with hyphens, upper case.
QString hyphenated(const QString &uuid)
{
    const QString u = uuid.toUpper();
    return u.mid(0, 8) + '-' + u.mid(8, 4) + '-' + u.mid(12, 4) + '-' + u.mid(16, 4) + '-' + u.mid(20);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A service in a scratch folder on a private session bus, the bridge's
// command port watched so that nothing may go there unnoticed, and the
// daemon stand-in, started when the test asks.
struct PebbleDesk
{
    PrivateBus session;
    QTemporaryDir dir;
    UdpPeer bridge{9877};
    UdpPeer ui{10770};
    std::unique_ptr<DBusMock> daemon;
    std::unique_ptr<ServiceProcess> service;

    bool startDaemon()
    {
        daemon = std::make_unique<DBusMock>(
            session, QStringList{"--template", QStringLiteral(GLIMMORA_SUPPORT "/pebble_daemon_mock.py")}, kDaemon);
        return daemon->ready();
    }
    void stopDaemon() { daemon.reset(); }

    bool startService(const QByteArray &extraSettings = QByteArray())
    {
        QDir(dir.path()).mkpath("data");
        QFile settings(dir.filePath("data/settings.json"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("{\"uuidInUse\": \"" + kUuid.toLatin1() + "\", \"showWeatherDropDown\": false,"
                           " \"showCalendarDropDown\": false" + extraSettings + "}");
        settings.close();
        service = std::make_unique<ServiceProcess>(dir.path());
        service->setEnv("DBUS_SESSION_BUS_ADDRESS", session.address);
        service->setEnv("GLIMMORA_WATCH_LINK", "auto");
        return service->start();
    }
    QByteArray log() { return service ? service->log() : QByteArray(); }

    // A hub update for the e-mail account.
    void mail(int unread)
    {
        QCOMPARE(runSim({"hub", "--pps-root", dir.filePath("pps"), "--icon", "/apps/mail/envelope.png", "--name",
                         "Work", "--unread", QString::number(unread), "--splat"}),
                 0);
    }

    QDBusMessage test(const QString &method, const QVariantList &args = {}) const
    {
        return session.call(kDaemon, kDaemonPath, kTestInterface, method, args);
    }
    bool emitSignal(const QString &name, const QString &signature, const QVariantList &args) const
    {
        QVariantList wrapped;
        for (const QVariant &a : args)
            wrapped << variant(a);
        return daemon->mock(kDaemonPath, "EmitSignal", {kDaemon, name, signature, wrapped}).type()
               == QDBusMessage::ReplyMessage;
    }
    // Every SendAppMessage the daemon got, oldest first.
    QJsonArray sent() const
    {
        return QJsonDocument::fromJson(test("Sent").arguments().value(0).toString().toUtf8()).array();
    }
    // Waits up to 10 s for a SendAppMessage after the first `after` that
    // `wanted` accepts.
    template <typename Wanted>
    QJsonObject sentWhere(int after, Wanted wanted) const
    {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            const QJsonArray all = sent();
            for (int i = after; i < all.size(); ++i)
                if (wanted(all.at(i).toObject()))
                    return all.at(i).toObject();
            QTest::qWait(50);
        }
        return QJsonObject();
    }
    int ctl(const QStringList &args)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", session.address);
        tool.setProcessEnvironment(env);
        tool.start(GLIMMORA_CTL_BINARY, args);
        return tool.waitForFinished(15000) ? tool.exitCode() : -1;
    }
    QString savedUuid() const
    {
        return QJsonDocument::fromJson(readAll(dir.filePath("data/settings.json"))).object().value("uuidInUse").toString();
    }
    QString batteryHistory() const { return QString::fromUtf8(readAll(dir.filePath("data/batterySaveFile.json"))); }
    QStringList launches() const
    {
        QStringList out;
        const QDBusMessage calls = daemon->mock(kDaemonPath, "GetMethodCalls", {"LaunchApp"});
        const QDBusArgument list = calls.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            quint64 time = 0;
            QVariantList args;
            list.beginStructure();
            list >> time >> args;
            list.endStructure();
            out << args.value(0).toString();
        }
        list.endArray();
        return out;
    }
};

// The slot entry of a recorded message: [tag, D-Bus type, value].
QJsonArray value(const QJsonObject &message, const char *key)
{
    return message.value("data").toObject().value(QLatin1String(key)).toArray();
}

auto emailReads(const QString &text)
{
    return [text](const QJsonObject &m) {
        return !m.value("refused").toBool() && value(m, "1").at(2).toString() == text;
    };
}

template <typename Condition>
bool eventually(Condition condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}
} // namespace

class TestE2ePebbleDaemon : public QObject
{
    Q_OBJECT
private slots:
    void stateBatteryAndAuthorizationGoThroughTheDaemon()
    {
        PebbleDesk d;
        QVERIFY(d.startDaemon());
        QVERIFY2(d.startService(), d.log().constData());
        QVERIFY(d.log().contains("Watch link: the Pebble daemon org.cobble.Daemon on the session bus"));

        // The watchface starts, in the daemon's own spelling of its UUID.
        const QString variantB = watchfaceUuidBase() + "b";
        QVERIFY(d.emitSignal("AppRunStateChanged", "sb", {hyphenated(variantB), true}));
        QVERIFY(eventually([&] { return d.savedUuid() == variantB; }));

        // A new mail is an AppMessage with tagged values, sent without waiting.
        const int before = d.sent().size();
        d.mail(1);
        const QJsonObject message = d.sentWhere(before, emailReads("1 *"));
        QVERIFY2(!message.isEmpty(), QJsonDocument(d.sent()).toJson().constData());
        QCOMPARE(message.value("uuid").toString(), variantB);
        QCOMPARE(message.value("wait_ack").toBool(), false);
        QCOMPARE(value(message, "0"), (QJsonArray{"i32", "i", 22}));
        QCOMPARE(value(message, "1"), (QJsonArray{"str", "s", "1 *"}));
        QCOMPARE(value(message, "12").at(0).toString(), QStringLiteral("i32"));

        // Another app's start is not ours.
        QVERIFY(d.emitSignal("AppRunStateChanged", "sb", {"11111111-2222-3333-4444-555555555555", true}));
        QTest::qWait(300);
        QCOMPARE(d.savedUuid(), variantB);

        // The watch's battery lands in the history; unknown and impossible levels do not.
        QVERIFY(d.emitSignal("BatteryChanged", "n", {QVariant::fromValue(short(57))}));
        QVERIFY(eventually([&] { return d.batteryHistory().contains("\"percent\": 57"); }));
        const QString history = d.batteryHistory();
        QVERIFY(d.emitSignal("BatteryChanged", "n", {QVariant::fromValue(short(-1))}));
        QVERIFY(d.emitSignal("BatteryChanged", "n", {QVariant::fromValue(short(150))}));
        QTest::qWait(300);
        QCOMPARE(d.batteryHistory(), history);

        // Authorization needs no bridge and says which link it took.
        d.ui.clear();
        QCOMPARE(d.ctl({"AUTHORIZE"}), 0);
        QVERIFY(d.ui.waitFor(1));
        QVERIFY(d.ui.received().contains("toast$$Connected to the Pebble daemon"));

        QTest::qWait(300);
        QVERIFY2(d.bridge.received().isEmpty(), d.bridge.received().value(0).constData());
        QCOMPARE(d.service->stopWith(SIGTERM), 0);
    }

    void outOfRangeCatchesUpAndNacksAreResent()
    {
        PebbleDesk d;
        QVERIFY(d.startDaemon());
        QVERIFY2(d.startService(), d.log().constData());

        // Out of range during two mails: one log line, nothing lost.
        QVERIFY(d.test("SetConnected", {false}).type() == QDBusMessage::ReplyMessage);
        int before = d.sent().size();
        d.mail(1);
        QVERIFY(!d.sentWhere(before, [](const QJsonObject &m) { return m.value("refused").toBool(); }).isEmpty());
        before = d.sent().size();
        d.mail(2);
        QVERIFY(!d.sentWhere(before, [](const QJsonObject &m) { return m.value("refused").toBool(); }).isEmpty());
        QCOMPARE(d.log().count("out of reach of the Pebble daemon"), 1);

        // Back in range: the latest state arrives.
        before = d.sent().size();
        QVERIFY(d.test("SetConnected", {true}).type() == QDBusMessage::ReplyMessage);
        const QJsonObject caughtUp = d.sentWhere(before, emailReads("2 *"));
        QVERIFY2(!caughtUp.isEmpty(), QJsonDocument(d.sent()).toJson().constData());
        QCOMPARE(caughtUp.value("uuid").toString(), kUuid);

        // A NACK of the latest message sends it again, at most three times.
        before = d.sent().size();
        d.mail(3);
        QJsonObject latest = d.sentWhere(before, emailReads("3 *"));
        QVERIFY(!latest.isEmpty());
        for (int resend = 1; resend <= 4; ++resend) {
            before = d.sent().size();
            QVERIFY(d.emitSignal("NackReceived", "u", {uint(latest.value("txn").toInt())}));
            const QJsonObject again = d.sentWhere(before, emailReads("3 *"));
            if (resend <= 3) {
                QVERIFY2(!again.isEmpty(), qPrintable(QString("resend %1").arg(resend)));
                QCOMPARE(again.value("data"), latest.value("data"));
                latest = again;
            } else {
                QVERIFY(again.isEmpty());
            }
        }
        QVERIFY(d.bridge.received().isEmpty());
        QCOMPARE(d.service->stopWith(SIGTERM), 0);
    }

    // A daemon that does not answer holds nothing up: the UI's START is
    // answered within glimmora-ctl's own 5 s while the call hangs for 20.
    void hungDaemonHoldsNothingUp()
    {
        PebbleDesk d;
        QVERIFY(d.startDaemon());
        QVERIFY2(d.startService(), d.log().constData());
        QVERIFY(d.test("SetDelay", {20.0}).type() == QDBusMessage::ReplyMessage);
        d.mail(1);
        QTest::qWait(500); // the state message is on its way into the hung call
        d.ui.clear();
        QCOMPARE(d.ctl({"START"}), 0);
        QVERIFY(d.ui.waitFor(1));
        QVERIFY(d.service->isRunning());
        QCOMPARE(d.service->stopWith(SIGTERM), 0);
    }

    void variantChangeLaunchesTheApp()
    {
        PebbleDesk d;
        QVERIFY(d.startDaemon());
        // With nothing to show, the automatic choice is the first variant.
        QVERIFY2(d.startService(", \"autoChangeWatchfaceDropDown\": true"), d.log().constData());
        QVERIFY(eventually([&] { return d.launches().contains(watchfaceUuidBase() + "1"); }));
        QVERIFY(d.bridge.received().isEmpty());
    }

    void daemonAppearsLateAndVanishes()
    {
        PebbleDesk d;
        QVERIFY2(d.startService(), d.log().constData());
        QVERIFY(d.log().contains("Watch link: Talk2Watch over UDP"));
        d.mail(1);
        QVERIFY(d.bridge.waitFor(1, 5000));

        // The daemon starts: the link moves to it and the watch gets the state.
        QVERIFY(d.startDaemon());
        QVERIFY(d.service->waitForLog("Watch link: the Pebble daemon"));
        QVERIFY2(!d.sentWhere(0, emailReads("1 *")).isEmpty(), QJsonDocument(d.sent()).toJson().constData());
        d.bridge.clear();
        d.mail(2);
        QVERIFY(!d.sentWhere(0, emailReads("2 *")).isEmpty());
        QVERIFY(d.bridge.received(300).isEmpty());

        // It goes away: back to the bridge's port.
        d.stopDaemon();
        QVERIFY(eventually([&] { return d.log().count("Watch link: Talk2Watch over UDP") == 2; }));
        d.mail(3);
        QVERIFY(d.bridge.waitFor(1, 5000));
        QCOMPARE(d.service->stopWith(SIGTERM), 0);
    }

    void badInputFromTheBusChangesNothing()
    {
        PebbleDesk d;
        QVERIFY(d.startDaemon());
        QVERIFY2(d.startService(), d.log().constData());
        const QString variantB = watchfaceUuidBase() + "b";
        const QString bigText(1 << 20, QLatin1Char('x'));
        const struct
        {
            QString uuid;
            QJsonObject entries;
            const char *logged;
        } cases[] = {
            {variantB, {{"-1", QJsonArray{"i32", 40}}}, "a negative key"},
            {variantB, {{"0", QJsonArray{"float", "40"}}}, "the unknown tag \"float\""},
            {variantB, {{"0", QJsonArray{"bytes", QJsonArray{1, 2}}}}, "a bytes value"},
            {variantB, {{"0", QJsonArray{"i32", 40}}, {"5", QJsonArray{"str", bigText}}}, "a text of 1048576 bytes"},
            {variantB, {{"0", QJsonArray{"i32", "40"}}}, "tag i32 carries a QString"},
        };
        for (const auto &c : cases) {
            const QByteArray json = QJsonDocument(c.entries).toJson(QJsonDocument::Compact);
            QVERIFY(d.test("EmitAppMessage", {c.uuid, QString::fromUtf8(json)}).type() == QDBusMessage::ReplyMessage);
            QVERIFY2(d.service->waitForLog(c.logged, 5000), c.logged);
        }
        // Not our watchface, and a signature that is not the interface's.
        QVERIFY(d.test("EmitAppMessage", {"11111111222233334444555555555555", "{\"0\": [\"i32\", 41]}"}).type()
                == QDBusMessage::ReplyMessage);
        QVERIFY(d.emitSignal("AppMessageReceived", "ss", {variantB, "0"}));
        QVERIFY(d.service->waitForLog("AppMessageReceived signal with the signature ss", 5000));
        QVERIFY(d.emitSignal("AppRunStateChanged", "s", {variantB}));
        QVERIFY(d.service->waitForLog("AppRunStateChanged signal with the signature s ", 5000));

        QTest::qWait(300);
        QCOMPARE(d.savedUuid(), kUuid);
        QVERIFY(d.batteryHistory().isEmpty() || !d.batteryHistory().contains("\"percent\""));

        // The same road still works for a sound message.
        QVERIFY(d.test("EmitAppMessage", {hyphenated(variantB), "{\"0\": [\"u8\", 33]}"}).type()
                == QDBusMessage::ReplyMessage);
        QVERIFY(eventually([&] { return d.batteryHistory().contains("\"percent\": 33"); }));
        QCOMPARE(d.savedUuid(), variantB);
        QCOMPARE(d.service->stopWith(SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2ePebbleDaemon)
#include "tst_e2e_pebbledaemon.moc"
