// The VIP message watch and its learning mode.

#include "platform/homescreen.h"
#include "platform/messageservice.h"
#include "platform/notification.h"
#include "testservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <cstdio>

// Members are built in declaration order and destroyed in reverse, so the scratch directory exists
// before the service is constructed and outlives it.
struct Vip
{
    ScratchDir scratch;
    TestService t;

    explicit Vip(const QByteArray &settings)
    {
        // The messages object is created before startQuiet so that it is present when the service
        // starts; updatesFromThePpsObject later replaces this same path.
        QDir().mkpath("pps/services/pim");
        ScratchDir::write("pps/services/pim/messages", "@messages\n");
        t.startQuiet(settings);
    }
    ServiceProbe probe() { return t.probe(); }
    void update(AccountKey account, MessageKey message)
    {
        // Emits the message service's update signal directly, as if message changed in
        // conversation "c1" of account, so the VIP check runs without a real message store.
        emit probe().messageService()->messageUpdated(account, QStringLiteral("c1"), message, MessageUpdate(true));
    }
    // Counts the datagrams the ui peer got within waitMs that start with "accounts$$"; each counts
    // once and any other datagram is ignored.
    int reports(int waitMs = 50)
    {
        int n = 0;
        for (const QByteArray &d : t.ui.received(waitMs))
            n += d.startsWith("accounts$$");
        return n;
    }
};

class TestVip : public QObject
{
    Q_OBJECT
private slots:
    // Unlocked device: a listed message raises the VIP flag, starts a 10 s reset timer and puts
    // "VIP" into AppMessage key "3"; calling the timeout by hand clears the flag, and key "2" must
    // then not hold 41.
    void listedMessageWhileUnlocked()
    {
        Vip v("{\"vipModeOn\": true, \"vipList\": [512]}");
        v.probe().homeScreen()->setLockState(DeviceLockState::Unlocked);
        v.update(13, 512);
        QVERIFY(v.probe().vipMessageReceived());
        QVERIFY(v.probe().vipMessageReceivedResetTimer()->isActive());
        QCOMPARE(v.probe().vipMessageReceivedResetTimer()->interval(), 10000);
        QCOMPARE(v.probe().appMessageValues().value("3"), QVariant("VIP")); // after the weather
        v.probe().onVipMessageReceivedResetTimeout();
        QVERIFY(!v.probe().vipMessageReceived());
        QVERIFY(v.probe().appMessageValues().value("2") != QVariant(41));
    }

    // Locked device: the flag rises but the reset timer stays idle, and only the switch to
    // Unlocked clears the flag.
    void listedMessageWhileLocked()
    {
        Vip v("{\"vipModeOn\": true, \"vipList\": [512]}");
        v.probe().homeScreen()->setLockState(DeviceLockState::PasswordLocked);
        v.update(13, 512);
        QVERIFY(v.probe().vipMessageReceived());
        QVERIFY(!v.probe().vipMessageReceivedResetTimer()->isActive());
        v.probe().homeScreen()->setLockState(DeviceLockState::Unlocked);
        QVERIFY(!v.probe().vipMessageReceived());
    }

    // Each row fails one condition: account 8 instead of 13, or message 511, which is not in
    // vipList [512].
    void otherAccountsAndUnlistedMessages_data()
    {
        QTest::addColumn<qint64>("account");
        QTest::addColumn<qint64>("message");
        QTest::newRow("other account") << qint64(8) << qint64(512);
        QTest::newRow("unlisted message") << qint64(13) << qint64(511);
    }
    void otherAccountsAndUnlistedMessages()
    {
        QFETCH(qint64, account);
        QFETCH(qint64, message);
        Vip v("{\"vipModeOn\": true, \"vipList\": [512]}");
        v.update(account, message);
        QVERIFY(!v.probe().vipMessageReceived());
        // No "accounts$$" report reaches the ui peer either, checked over the default 50 ms wait.
        QCOMPARE(v.reports(), 0);
    }

    // Learning mode without a vipList: an unlisted message produces a notice offering to add it,
    // with the message id as the invoke data, and the flag stays down.
    void learningModeOffersAddThenRemove()
    {
        Vip v("{\"vipModeOn\": true, \"vipLearningModeOn\": true}");
        Notification *notice = v.probe().notification();
        v.update(13, 777);
        QCOMPARE(notice->title(), QStringLiteral("Glimmora VIP List"));
        QCOMPARE(notice->body(), QStringLiteral("Add 777 to VIP list? Click the 'Open' button below to do so."));
        QCOMPARE(notice->invokeRequest().action(), QStringLiteral("com.Quorvex.GlimmoraService.ADD_OR_REMOVE_VIP"));
        QCOMPARE(notice->invokeRequest().target(), QStringLiteral("com.Quorvex.GlimmoraService"));
        QCOMPARE(notice->invokeRequest().data(), QByteArray("777"));
        QVERIFY(!v.probe().vipMessageReceived());

        // Passing the notice's own data back through handleInvoke puts the id on the list, so the
        // same message now raises the flag and the offer is reworded as a removal.
        v.probe().handleInvoke("ADD_OR_REMOVE_VIP", notice->invokeRequest().data());
        v.update(13, 777);
        QCOMPARE(notice->body(), QStringLiteral("Remove 777 to VIP list? Click the 'Open' button below to do so."));
        QVERIFY(v.probe().vipMessageReceived()); // listed now: both happen
    }

    // Ten settings changes in a row must still leave exactly one report per update, not one per
    // change.
    void oneDeliveryAfterManySettingsChanges()
    {
        Vip v("{\"vipModeOn\": true, \"vipList\": [512]}");
        for (int i = 0; i < 10; ++i)
            v.probe().settingsChanged();
        // Clearing the ui peer drops anything sent during the settings changes, so only the
        // update's reports are counted.
        v.t.ui.clear();
        v.update(13, 512);
        QCOMPARE(v.reports(), 1);
    }

    void vipModeOffDisconnects()
    {
        // With vipModeOn false the message service reports no watch, and even a listed message
        // raises nothing.
        Vip v("{\"vipModeOn\": false, \"vipList\": [512]}");
        QVERIFY(!v.probe().messageService()->isWatched());
        v.update(13, 512);
        QVERIFY(!v.probe().vipMessageReceived());
    }

    // Integer ids or integer texts raise the flag; a missing, non-numeric or fractional messageId
    // or a non-object payload does not.
    void updatesFromThePpsObject_data()
    {
        QTest::addColumn<QByteArray>("update");
        QTest::addColumn<bool>("raised");
        QTest::newRow("numbers") << QByteArray("{\"accountId\":13,\"conversationId\":\"c\",\"messageId\":512,\"valid\":true}") << true;
        QTest::newRow("numeric texts") << QByteArray("{\"accountId\":\"13\",\"messageId\":\"512\"}") << true;
        QTest::newRow("missing message") << QByteArray("{\"accountId\":13}") << false;
        QTest::newRow("text message id") << QByteArray("{\"accountId\":13,\"messageId\":\"five\"}") << false;
        QTest::newRow("fractional id") << QByteArray("{\"accountId\":13,\"messageId\":512.5}") << false;
        QTest::newRow("not an object") << QByteArray("[13,512]") << false;
    }
    void updatesFromThePpsObject()
    {
        QFETCH(QByteArray, update);
        QFETCH(bool, raised);
        Vip v("{\"vipModeOn\": true, \"vipList\": [512]}");
        // The new object is written beside the real one and renamed over it, so the path is
        // replaced in one step and never holds a half-written object.
        ScratchDir::write("pps/services/pim/messages.new", "@messages\nupdate:json:" + update + "\n");
        QVERIFY(std::rename("pps/services/pim/messages.new", "pps/services/pim/messages") == 0);
        // Positive rows poll until the flag rises; negative rows wait 200 ms so that a change
        // would have been seen before asserting the flag stayed false.
        if (raised) {
            QTRY_VERIFY(v.probe().vipMessageReceived());
        } else {
            QTest::qWait(200);
            QVERIFY(!v.probe().vipMessageReceived());
        }
    }
};

QTEST_GUILESS_MAIN(TestVip)
#include "tst_vip.moc"
