// Notifications through a notification server on the session bus, played
// by the test.

#include "platform/invokemanager.h"
#include "platform/notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

// Plays the desktop notification server on the session bus: every Notify and CloseNotification
// call is recorded so the test can inspect what the client sent.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown
    {
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Shown> shown;
    QList<uint> closed;
    // Pre-incremented before use, so the first new id handed out is 42, and after each new
    // notification it equals the last id returned.
    uint nextId = 41;

public slots:
    uint Notify(const QString &, uint replacesId, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        shown << Shown{replacesId, summary, body, actions};
        // A nonzero replacesId is returned as the notification's id, as a real server keeps the id
        // of what it replaces; zero gets a fresh id.
        return replacesId ? replacesId : ++nextId;
    }
    void CloseNotification(uint id) { closed << id; }
    QStringList GetCapabilities() { return {"actions", "body"}; }

public:
    // Emits ActionInvoked with action key "default", as a server does when the user activates a
    // notification.
    void invokeAction(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << QStringLiteral("default");
        QDBusConnection::sessionBus().send(signal);
    }
};

class TestNotification : public QObject
{
    Q_OBJECT
    FakeNotificationServer server;

private slots:
    void initTestCase()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("needs a D-Bus session bus (scripts/test runs the tests inside one)");
        // ExportAllSlots publishes Notify, CloseNotification and GetCapabilities. registerService
        // returns false if another server already holds the name, which fails the test.
        QVERIFY(bus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService("org.freedesktop.Notifications"));
    }

    void showActAndClose()
    {
        // The InvokeManager registers under the same target that the request names; invoked is
        // expected to carry the request back when the action fires.
        InvokeManager target(nullptr, "com.Quorvex.GlimmoraService");
        QVERIFY(target.isListening());
        QSignalSpy invoked(&target, &InvokeManager::invoked);

        Notification notice;
        notice.setTitle("Glimmora VIP List");
        notice.setBody("Add 777 to VIP list?");
        InvokeRequest request;
        request.setTarget("com.Quorvex.GlimmoraService");
        request.setAction("com.Quorvex.GlimmoraService.ADD_OR_REMOVE_VIP");
        request.setData("777");
        notice.setInvokeRequest(request);
        QSignalSpy handedOver(&notice, &Notification::finished);
        notice.notify();
        // The D-Bus call is asynchronous, so QTRY spins the event loop until the fake has recorded
        // it.
        QTRY_COMPARE(server.shown.size(), 1);
        QCOMPARE(server.shown.first().summary, QStringLiteral("Glimmora VIP List"));
        QCOMPARE(server.shown.first().body, QStringLiteral("Add 777 to VIP list?"));
        QCOMPARE(server.shown.first().actions.first(), QStringLiteral("default"));
        // finished only comes after the Notify reply delivers the id, which the action and the
        // replacement below rely on.
        QTRY_COMPARE(handedOver.size(), 1); // the id has come back

        // nextId is the id Notify just returned (42), so the action is aimed at this notification.
        server.invokeAction(server.nextId);
        QTRY_COMPARE(invoked.size(), 1);
        const InvokeRequest received = invoked.first().first().value<InvokeRequest>();
        QCOMPARE(received.action(), request.action());
        QCOMPARE(received.data(), QByteArray("777"));

        // A second notify replaces the first on screen.
        notice.setBody("Remove 777 from VIP list?");
        notice.notify();
        QTRY_COMPARE(server.shown.size(), 2);
        // The second notify must pass the earlier id as replacesId rather than ask for a new one.
        QCOMPARE(server.shown.at(1).replacesId, server.nextId);

        Notification plain;
        plain.setTitle("Pebble: 80%");
        plain.notify();
        QTRY_COMPARE(server.shown.size(), 3);
        // A notification without an invoke request sends no actions.
        QVERIFY(server.shown.at(2).actions.isEmpty());
        QTest::qWait(50);

        // Two closes are expected: the replaced notice shares id 42 and the plain one has 43.
        Notification::deleteAllFromInbox();
        QTRY_COMPARE(server.closed.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestNotification)
#include "tst_notification.moc"
