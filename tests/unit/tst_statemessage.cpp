// The watchface state message: slots, temperature text, variants, the
// vibration decision and the reactions that lead to a new message.

#include "messagetext.h"
#include "platform/batteryinfo.h"
#include "platform/homescreen.h"
#include "sources/calendar.h"
#include "sources/gps.h"
#include "sources/weather.h"
#include "calendarevents.h"
#include "testservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {
using Slots = QList<QPair<int, QString>>;
// Two bytes read with fromLatin1, so this is a two-character string; the expected temperature
// texts append it as the degree mark.
const QString kDegree = QString::fromLatin1("\xc2\xb0");
// Face writes this into uuidInUse unless a test gives its own, and
// oneKeyMessagesLeaveTheStateMessageWhole expects outgoing app messages to carry it as their uuid
// entry.
const QString kUuid = QStringLiteral("0123456789abcdef0123456789abcde0");

// Builds one account record as the service's account map holds it; unreadCount is inserted only
// when unread is valid, so passing QVariant() models an account that reports no count at all.
QVariantMap account(const QString &name, const QString &icon, QVariant unread, bool splat)
{
    QVariantMap r{{"accountName", name}, {"icon", icon}, {"splat", splat}};
    if (unread.isValid())
        r.insert("unreadCount", unread);
    return r;
}

// Writes the map as JSON straight into data/settings.json; it is meant for use before the service
// starts, when nothing watches the file yet.
void writeSettings(const QVariantMap &settings)
{
    ScratchDir::write("data/settings.json", QJsonDocument(QJsonObject::fromVariantMap(settings)).toJson());
}

// The UI replaces the settings file.
void replaceSettings(const QVariantMap &settings)
{
    // Writes a side file and renames it over the real one, so the watched file is replaced in one
    // step instead of being seen half-written; std::rename returns 0 on success.
    ScratchDir::write("data/settings.json.new", QJsonDocument(QJsonObject::fromVariantMap(settings)).toJson());
    QVERIFY(std::rename("data/settings.json.new", "data/settings.json") == 0);
}

// Slot s lives in keys 2s (icon number, read as int) and 2s+1 (text), so six slots span keys 0 to
// 11; a missing key reads as 0 and an empty string.
Slots slotsOf(const QHash<QString, QVariant> &values)
{
    Slots out;
    for (int s = 0; s < 6; ++s)
        out << qMakePair(values.value(QString::number(2 * s)).toInt(), values.value(QString::number(2 * s + 1)).toString());
    return out;
}

// Pads to six slots with icon 31 and empty text, which is what the service sends for an unused
// slot.
Slots emptyFrom(Slots s)
{
    while (s.size() < 6)
        s << qMakePair(31, QString());
    return s;
}

// Keeps only the datagrams whose header marks them as app messages and turns each into its
// entries; launch requests and other kinds are skipped.
QList<Entries> appMessages(UdpPeer &watch)
{
    QList<Entries> out;
    for (const QByteArray &bytes : watch.received()) {
        const QString text = QString::fromLatin1(bytes);
        if (hasHeader(text, "APPMESSAGE", "PEBBLE"))
            out << entriesOf(text);
    }
    return out;
}
} // namespace

// A started service with accounts in a given order and a known watchface.
struct Face
{
    // Declared before t so the scratch directory exists before the service starts and is removed
    // only after the service is destroyed.
    ScratchDir scratch;
    TestService t;

    // Settings are written before start() so the service reads them at start-up; accounts are
    // added afterwards, keyed by the name the service itself derives from icon and account name,
    // and appended to accountOrder in list order so slot order follows the list.
    explicit Face(QVariantMap settings = {}, const QList<QVariantMap> &accounts = {})
    {
        if (!settings.contains("uuidInUse"))
            settings.insert("uuidInUse", kUuid);
        writeSettings(settings);
        t.start();
        ServiceProbe p = t.probe();
        for (const QVariantMap &a : accounts) {
            const QString name = t.service->getAccountNameFromIcon(a.value("icon").toString(), a.value("accountName").toString());
            p.accountMap().insert(name, a);
            p.accountOrder().append(name);
        }
        // Let the start-up settle (the queued clean-up rewrites the settings),
        // then keep its delayed messages from mixing with the test's.
        QTest::qWait(50);
        p.delayTimer()->stop();
        p.settingsUpdatedDelayTimer()->stop();
        // Clears what the fake watch received so far, so message counts in the tests start at
        // zero.
        t.watch.clear();
    }
    ServiceProbe probe() { return t.probe(); }
    // Assembles the state message now and returns its key/value map, without waiting for any send
    // delay.
    QHash<QString, QVariant> build()
    {
        probe().sendToUI();
        return probe().appMessageValues();
    }
    // Runs the delay-timeout step directly, since the constructor stopped its timer; key 12 of the
    // resulting message holds how many times the watch should vibrate.
    int vibrations()
    {
        probe().onDelayTimeout();
        return probe().appMessageValues().value("12").toInt();
    }
};

// Needed so QTest can hold a Slots value in a data column.
Q_DECLARE_METATYPE(Slots)

class TestStateMessage : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives settings, accounts, the number of calendar events and the VIP flag, then the
    // expected six slots and key 15, the count of shown items other than weather; a first row, for
    // example, shows weather, calendar and email but counts 2.
    void slotsFromTheState_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QList<QVariantMap>>("accounts");
        QTest::addColumn<int>("events");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<Slots>("expected");
        QTest::addColumn<int>("items");
        // Unread 3 with splat set shows as "3 *"; the read twitter account (0 unread, no splat) is
        // hidden unless hideReadAccountsDropDown is false.
        const QVariantMap email = account("Work", "/a/envelope.png", 3, true);
        const QVariantMap twitter = account("T", "/a/ic_twitter.png", 0, false);
        // enabledHubAccounts lists account keys; an account not listed gets no slot, as the
        // disabled row shows.
        const QVariantMap enabled{{"enabledHubAccounts", QStringList{"Email", "Twitter"}}};
        QVariantMap showRead = enabled;
        showRead.insert("hideReadAccountsDropDown", false);
        // Weather shows 1000 when no temperature is known (see the unknown rows of
        // temperatureText), calendar (icon 40) shows the event count and email (icon 22) its count
        // with the splat marker.
        QTest::newRow("weather, calendar, email, twitter hidden")
            << enabled << QList<QVariantMap>{email, twitter} << 2 << false
            << emptyFrom({{0, "1000"}, {40, "2"}, {22, "3 *"}}) << 2;
        QTest::newRow("read accounts shown") << showRead << QList<QVariantMap>{email, twitter} << 2 << false
                                             << emptyFrom({{0, "1000"}, {40, "2"}, {22, "3 *"}, {28, "0"}}) << 3;
        // The VIP slot (icon 41) sits right after calendar and before the accounts, and counts as
        // an item.
        QTest::newRow("vip after calendar") << enabled << QList<QVariantMap>{email} << 1 << true
                                            << emptyFrom({{0, "1000"}, {40, "1"}, {41, "VIP"}, {22, "3 *"}}) << 3;
        QTest::newRow("calendar off") << QVariantMap{{"enabledHubAccounts", QStringList{"Email"}}, {"showCalendarDropDown", false}}
                                      << QList<QVariantMap>{email} << 4 << false
                                      << emptyFrom({{0, "1000"}, {22, "3 *"}}) << 1;
        // Email is not enabled, so twitter moves into the first slot instead of leaving a gap.
        QTest::newRow("disabled account gives its slot away")
            << QVariantMap{{"enabledHubAccounts", QStringList{"Twitter"}}, {"showWeatherDropDown", false},
                           {"hideReadAccountsDropDown", false}}
            << QList<QVariantMap>{email, twitter} << 0 << false << emptyFrom({{28, "0"}}) << 1;
        // Without unreadCount the text is only the splat marker, and the generic icon maps to 25.
        QTest::newRow("missing count") << QVariantMap{{"enabledHubAccounts", QStringList{"X"}}, {"showWeatherDropDown", false},
                                                      {"hideReadAccountsDropDown", false}}
                                       << QList<QVariantMap>{account("X", "/x.png", QVariant(), true)} << 0 << false
                                       << emptyFrom({{25, " *"}}) << 1;
        QList<QVariantMap> seven;
        QStringList names;
        for (int i = 1; i <= 7; ++i) {
            seven << account(QStringLiteral("A%1").arg(i), "/x.png", i, false);
            names << QStringLiteral("A%1").arg(i);
        }
        // The seventh account is dropped because there are only six slots, and key 15 stops at 6.
        QTest::newRow("seven accounts, six slots")
            << QVariantMap{{"enabledHubAccounts", names}, {"showWeatherDropDown", false}} << seven << 0 << false
            << Slots{{25, "1"}, {25, "2"}, {25, "3"}, {25, "4"}, {25, "5"}, {25, "6"}} << 6;
    }
    // Key 0 must stay an int and key 1 a string even when the slot is empty, so the message types
    // never change with the content.
    void slotsFromTheState()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(QList<QVariantMap>, accounts);
        QFETCH(int, events);
        QFETCH(bool, vip);
        QFETCH(Slots, expected);
        QFETCH(int, items);
        Face face(settings, accounts);
        // Events are applied before the VIP flag is set and the message is built, so one build
        // sees the full state.
        face.probe().calendar()->applyEvents(calendarEvents(events, "subject"));
        face.probe().vipMessageReceived() = vip;
        const QHash<QString, QVariant> values = face.build();
        QCOMPARE(slotsOf(values), expected);
        QCOMPARE(values.value("15"), QVariant(items));
        QCOMPARE(values.value("0").typeId(), int(QMetaType::Int));
        QCOMPARE(values.value("1").typeId(), int(QMetaType::QString));
        // slotValues mirrors the slots and key 15, never key 14.
        QCOMPARE(face.probe().slotValues().size(), 13);
    }

    // Three-digit results drop the degree mark, 1000 means unknown and is shown as is, and any
    // unit other than celsius converts; the conversion truncates toward zero: 37 gives 98.6, so
    // 98; 38 gives 100.4, so "100" with no mark; -18 gives -0.4, so "0"; and unknown 1000 becomes
    // 1000*9/5+32 = 1832.
    void temperatureText_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("celsius");
        QTest::addColumn<QString>("expected");
        QTest::newRow("25 C") << "celsius" << 25 << "25" + kDegree;
        QTest::newRow("99 C") << "celsius" << 99 << "99" + kDegree;
        QTest::newRow("100 C") << "celsius" << 100 << "100";
        QTest::newRow("-5 C") << "celsius" << -5 << "-5" + kDegree;
        QTest::newRow("unknown C") << "celsius" << 1000 << "1000";
        QTest::newRow("37 C in F") << "fahrenheit" << 37 << "98" + kDegree;
        QTest::newRow("38 C in F") << "fahrenheit" << 38 << "100";
        QTest::newRow("-18 C in F") << "fahrenheit" << -18 << "0" + kDegree;
        QTest::newRow("-20 C in F") << "fahrenheit" << -20 << "-4" + kDegree;
        QTest::newRow("unknown F") << "anything" << 1000 << "1832";
    }
    // Icon "10d" makes the weather slot's icon number 5, checked below along with the text.
    void temperatureText()
    {
        QFETCH(QString, unit);
        QFETCH(int, celsius);
        QFETCH(QString, expected);
        Face face({{"celsiusOrFarenheitDropDown", unit}});
        face.probe().weather()->setDegree(celsius);
        face.probe().weather()->setIcon("10d");
        const QHash<QString, QVariant> values = face.build();
        QCOMPARE(values.value("0"), QVariant(5));
        QCOMPARE(values.value("1").toString(), expected);
    }

    // On variant one, weather appears only while nothing else is shown, and there 100 keeps its
    // degree mark, unlike the default face; once an account is added, its slot replaces the
    // weather.
    void weatherAloneOnVariantOne()
    {
        const QString one = watchfaceUuidBase() + "1";
        Face face({{"uuidInUse", one}, {"enabledHubAccounts", QStringList{"Email"}}, {"showCalendarDropDown", false}});
        face.probe().weather()->setDegree(100);
        QHash<QString, QVariant> values = face.build();
        QCOMPARE(slotsOf(values), emptyFrom({{0, "100" + kDegree}}));
        // Weather alone still counts as zero items.
        QCOMPARE(values.value("15"), QVariant(0));
        face.probe().accountMap().insert("Email", account("W", "/a/envelope.png", 1, true));
        face.probe().accountOrder() << "Email";
        values = face.build();
        QCOMPARE(slotsOf(values), emptyFrom({{22, "1 *"}}));
    }

    // With automatic change on, the number of shown items picks the variant: none asks for 1, two
    // for 4, four for 6; a face already on the right variant gets no launch request.
    void automaticVariantChoice_data()
    {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<QString>("inUse");
        QTest::addColumn<QString>("requested"); // empty: no request
        QTest::newRow("nothing shown") << 0 << "0" << "1";
        QTest::newRow("two items") << 2 << "0" << "4";
        QTest::newRow("four items") << 4 << "0" << "6";
        QTest::newRow("already right") << 2 << "4" << "";
    }
    // Each account has one unread and no splat, so each one is a shown item; the launch uuid is
    // the base plus the variant digit.
    void automaticVariantChoice()
    {
        QFETCH(int, accounts);
        QFETCH(QString, inUse);
        QFETCH(QString, requested);
        QList<QVariantMap> list;
        QStringList names;
        for (int i = 0; i < accounts; ++i) {
            list << account(QStringLiteral("A%1").arg(i), "/x.png", 1, false);
            names << QStringLiteral("A%1").arg(i);
        }
        Face face({{"autoChangeWatchfaceDropDown", true}, {"uuidInUse", watchfaceUuidBase() + inUse},
                   {"enabledHubAccounts", names}},
                  list);
        face.build();
        // The launch request goes out after the build, so the test waits before collecting
        // LAUNCH_APP datagrams.
        QTest::qWait(100);
        QStringList launches;
        for (const QByteArray &bytes : face.t.watch.received())
            if (hasHeader(QString::fromLatin1(bytes), "LAUNCH_APP", "PEBBLE"))
                launches << entriesOf(QString::fromLatin1(bytes)).value("uuid").first;
        QCOMPARE(launches, requested.isEmpty() ? QStringList() : QStringList{watchfaceUuidBase() + requested});
    }

    // before is the stored map of icon number to last text, and shown is the new slot values; 2.7
    // configured vibrations yield 2, so the fraction is dropped.
    void vibration_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QVariantMap>("before");  // splatController
        QTest::addColumn<QVariantMap>("shown");   // slot keys
        QTest::addColumn<int>("expected");        // key 12 with 2 vibrations configured
        const auto email = [](const QString &text) { return QVariantMap{{"0", 22}, {"1", text}, {"15", 1}}; };
        // Under "first", only a rise in the count with the marker present, or a slot that was not
        // stored before, vibrates; an equal or lower count does not.
        QTest::newRow("first: count rose") << "first" << QVariantMap{{"22", "3 *"}} << email("4 *") << 2;
        QTest::newRow("first: same count") << "first" << QVariantMap{{"22", "4 *"}} << email("4 *") << 0;
        // Under "all", any shown marker vibrates, even with an equal or lower count, but a text
        // without the marker does not.
        QTest::newRow("all: same count") << "all" << QVariantMap{{"22", "4 *"}} << email("4 *") << 2;
        QTest::newRow("first: marker gone") << "first" << QVariantMap{{"22", "4 *"}} << email("5") << 0;
        QTest::newRow("all: marker gone") << "all" << QVariantMap{{"22", "4 *"}} << email("5") << 0;
        QTest::newRow("first: count fell") << "first" << QVariantMap{{"22", "5 *"}} << email("2 *") << 0;
        QTest::newRow("all: count fell") << "all" << QVariantMap{{"22", "5 *"}} << email("2 *") << 2;
        QTest::newRow("first: newly shown") << "first" << QVariantMap() << email("1 *") << 2;
        // The stored entry is for icon 23, not 22, so icon 22 counts as newly shown and vibrates
        // under "all" even though its text has no marker.
        QTest::newRow("all: newly shown") << "all" << QVariantMap{{"23", "1"}} << email("1") << 2;
        // An unknown rule value still vibrates for a newly shown slot, but not for a rising count.
        QTest::newRow("other rule: newly shown") << "sometimes" << QVariantMap() << email("1") << 2;
        QTest::newRow("other rule: count rose") << "sometimes" << QVariantMap{{"22", "1 *"}} << email("3 *") << 0;
        QTest::newRow("disabled: newly shown") << "disabled" << QVariantMap() << email("1 *") << 0;
        // Calendar and VIP vibrate only when they first appear; a change in the calendar count or
        // a VIP slot that stays does not.
        QTest::newRow("calendar appears") << "first" << QVariantMap() << QVariantMap{{"0", 40}, {"1", "1"}} << 2;
        QTest::newRow("calendar count changes") << "all" << QVariantMap{{"40", "1"}} << QVariantMap{{"0", 40}, {"1", "2"}} << 0;
        QTest::newRow("vip appears") << "first" << QVariantMap() << QVariantMap{{"0", 41}, {"1", "VIP"}} << 2;
        QTest::newRow("vip stays") << "all" << QVariantMap{{"41", "VIP"}} << QVariantMap{{"0", 41}, {"1", "VIP"}} << 0;
        // Weather (icon 5) and empty slots (icon 31) never cause a vibration, even with a marker
        // in the text.
        QTest::newRow("weather and empty slots never")
            << "all" << QVariantMap() << QVariantMap{{"0", 5}, {"1", "2 *"}, {"2", 31}, {"3", ""}} << 0;
        // Two slots share icon 25 and the first rule still expects a vibration;
        // sharedIconKeepsTheLaterText shows which text is stored afterwards.
        QTest::newRow("shared icon: later slot compared")
            << "first" << QVariantMap{{"25", "2 *"}}
            << QVariantMap{{"0", 25}, {"1", "9 *"}, {"2", 25}, {"3", "1 *"}} << 2;
    }
    // After the decision, the stored map may hold only icons above 19 other than 31, so weather
    // and empty slots are never remembered.
    void vibration()
    {
        QFETCH(QString, rule);
        QFETCH(QVariantMap, before);
        QFETCH(QVariantMap, shown);
        QFETCH(int, expected);
        Face face({{"vibrateOnUnreadDropDown", rule}, {"numberOfVibrationsDropDown", 2.7}});
        ServiceProbe p = face.probe();
        p.splatController() = before;
        p.slotValues() = shown;
        QCOMPARE(face.vibrations(), expected);
        for (auto it = p.splatController().cbegin(); it != p.splatController().cend(); ++it)
            QVERIFY(it.key().toInt() > 19 && it.key() != "31");
    }

    // When two slots share an icon, the stored map keeps one entry for it, with the later slot's
    // text.
    void sharedIconKeepsTheLaterText()
    {
        Face face;
        ServiceProbe p = face.probe();
        p.slotValues() = QVariantMap{{"0", 25}, {"1", "9 *"}, {"2", 25}, {"3", "1 *"}};
        face.vibrations();
        QCOMPARE(p.splatController(), (QMap<QString, QVariant>{{"25", "1 *"}}));
    }

    // With default settings one vibration is expected; bedside mode silences even a locked screen,
    // while the quiet-when-unlocked option silences only the Unlocked state and a password lock
    // counts as locked.
    void suppressions_data()
    {
        QTest::addColumn<bool>("bedside");
        QTest::addColumn<bool>("quietWhenUnlocked");
        QTest::addColumn<int>("lockState");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing suppresses") << false << false << int(DeviceLockState::Unlocked) << 1;
        QTest::newRow("bedside mode") << true << false << int(DeviceLockState::ScreenLocked) << 0;
        QTest::newRow("unlocked and quiet") << false << true << int(DeviceLockState::Unlocked) << 0;
        QTest::newRow("locked and quiet") << false << true << int(DeviceLockState::PasswordLocked) << 1;
    }
    void suppressions()
    {
        QFETCH(bool, bedside);
        QFETCH(bool, quietWhenUnlocked);
        QFETCH(int, lockState);
        QFETCH(int, expected);
        Face face({{"disableVibeIfScreenIsOnDropDown", quietWhenUnlocked}});
        face.probe().homeScreen()->setBedsideModeActive(bedside);
        face.probe().homeScreen()->setLockState(DeviceLockState::Type(lockState));
        face.probe().slotValues() = QVariantMap{{"0", 22}, {"1", "1 *"}, {"15", 1}};
        QCOMPARE(face.vibrations(), expected);
        // Key 13 carries the battery level the service holds, whatever the vibration outcome.
        QCOMPARE(face.probe().appMessageValues().value("13"), QVariant(face.probe().batteryLevel()));
    }

    // Starts the service by hand instead of through Face, so the messages sent at start-up are not
    // cleared before the test reads them.
    void firstMessageAfterStartUpVibrates()
    {
        ScratchDir scratch;
        writeSettings({{"uuidInUse", kUuid}, {"enabledHubAccounts", QStringList{"Email"}}});
        // The saved account file supplies the account before start-up, so the very first message
        // already shows it.
        ScratchDir::write("data/accountsSaveFile.json",
                          "{\"Email\": {\"accountName\": \"W\", \"icon\": \"/a/envelope.png\", \"unreadCount\": 2, \"splat\": true}}");
        TestService t;
        t.start();
        QVERIFY(t.watch.waitFor(1));
        const Entries first = appMessages(t.watch).first();
        // The first message after start-up counts the stored account as new and asks for one
        // vibration; key 3 is the second slot's text.
        QCOMPARE(first.value("12"), Entry("1", "int"));
        QCOMPARE(first.value("3"), text("2 *"));
    }

    // Three requests 100 ms apart, followed by a quiet wait, must leave as a single app message,
    // so sends are coalesced.
    void burstLeavesAsOneMessage()
    {
        Face face;
        for (int i = 0; i < 3; ++i) {
            face.probe().sendToUI();
            QTest::qWait(100);
        }
        QTest::qWait(450);
        QCOMPARE(appMessages(face.t.watch).size(), 1);
    }

    // Three replacements 300 ms apart are applied only once, after the burst: useGps still holds
    // the old value right after the loop, flips within 3 s, and one message follows.
    void settingsBurstLeadsToOneReaction()
    {
        Face face({{"gpsOrPlaceDropDown", "GPS"}});
        for (int i = 0; i < 3; ++i) {
            replaceSettings({{"uuidInUse", kUuid}, {"gpsOrPlaceDropDown", "Place"}, {"n", i}});
            QTest::qWait(300);
        }
        QVERIFY(face.probe().gps()->useGps); // not applied yet
        QTRY_VERIFY_WITH_TIMEOUT(!face.probe().gps()->useGps, 3000);
        QTest::qWait(500);
        QCOMPARE(appMessages(face.t.watch).size(), 1);
    }

    void calendarSubjectReachesTheWatch()
    {
        ScratchDir scratch;
        writeSettings({{"uuidInUse", kUuid}});
        TestService t;
        t.start();
        // Start-up builds twice back to back; the subject must survive.
        QVERIFY(t.watch.waitFor(1));
        // The first start-up message carries the subject in key 14.
        QVERIFY(appMessages(t.watch).first().contains("14"));
        t.watch.clear();

        ServiceProbe p = t.probe();
        p.calendar()->applyEvents(calendarEvents(1, "Dentist"));
        p.sendToUI();
        p.sendToUI();
        // Two builds in a row give one message whose key 14 is the subject followed by a newline.
        QVERIFY(t.watch.waitFor(1));
        QTest::qWait(50);
        QCOMPARE(appMessages(t.watch).size(), 1);
        QCOMPARE(appMessages(t.watch).first().value("14"), text("Dentist\n"));
        t.watch.clear();
        // A rebuild with an unchanged subject leaves key 14 out.
        p.sendToUI();
        QVERIFY(t.watch.waitFor(1));
        QVERIFY(!appMessages(t.watch).first().contains("14"));
    }

    // Applying events alone rebuilds the message, since no sendToUI is called; key 14 holds the
    // encoded bytes one per character and is cut to at most 100 bytes without splitting a
    // character: 99 letters plus a two-byte character would be 101, so the character and the rest
    // are dropped; 98 plus 2 is exactly 100, so it is kept, while the newline and "xyz" are lost
    // in both cases.
    void subjectIsCutAtACharacterBoundary()
    {
        Face face;
        const QString subject = QString(99, 'a') + QString::fromUtf8("\xc3\xa9xyz");
        face.probe().calendar()->applyEvents(calendarEvents(1, subject));
        const QString sent = face.probe().appMessageValues().value("14").toString();
        QCOMPARE(sent.size(), 99);
        face.probe().calendar()->applyEvents(calendarEvents(1, QString(98, 'a') + QString::fromUtf8("\xc3\xa9xyz")));
        QCOMPARE(face.probe().appMessageValues().value("14").toString(),
                 QString(98, 'a') + QString::fromLatin1("\xc3\xa9"));
    }

    // The state message is held back by its delay, while the wrist-shake change and the calendar
    // invoke each send a one-key message at once; so the first two messages carry a single key
    // (16, then 12) and the complete state message comes last.
    void oneKeyMessagesLeaveTheStateMessageWhole()
    {
        Face face;
        face.probe().sendToUI();
        face.t.service->setWristShakeEnabled(false);
        face.probe().handleInvoke("SHOW_CALENDAR_CHANGED", "false");
        QVERIFY(face.t.watch.waitFor(3));
        const QList<Entries> sent = appMessages(face.t.watch);
        QCOMPARE(sent.at(0), (Entries{{"EVENT_TYPE", text("APPMESSAGE")}, {"EVENT_CATEGORY", text("PEBBLE")},
                                      {"uuid", text(kUuid)}, {"16", Entry("0", "int")}}));
        QCOMPARE(sent.at(1).value("12"), Entry("0", "int"));
        // Header type, category, uuid and key 12: nothing else rides along with the vibration
        // message.
        QCOMPARE(sent.at(1).size(), 4);
        for (int key = 0; key <= 13; ++key)
            QVERIFY(sent.at(2).contains(QString::number(key)));
        QVERIFY(sent.at(2).contains("15"));
    }

    // Bedside mode and locking only update the state and send nothing; unlocking clears the VIP
    // flag and sends a message, and every battery report sends one, even with the level unchanged.
    void deviceStateReactions()
    {
        Face face;
        ServiceProbe p = face.probe();
        p.homeScreen()->setBedsideModeActive(true);
        QVERIFY(p.bedsideModeActive());
        p.homeScreen()->setLockState(DeviceLockState::ScreenLocked);
        QTest::qWait(400);
        QCOMPARE(appMessages(face.t.watch).size(), 0); // neither sends anything

        p.vipMessageReceived() = true;
        p.homeScreen()->setLockState(DeviceLockState::Unlocked);
        QVERIFY(!p.vipMessageReceived());
        QVERIFY(face.t.watch.waitFor(1));
        face.t.watch.clear();

        p.batteryInfo()->report(p.batteryLevel(), BatteryChargingState::Discharging);
        QVERIFY(face.t.watch.waitFor(1));
        p.batteryInfo()->report(42, BatteryChargingState::Discharging);
        QTRY_COMPARE(appMessages(face.t.watch).size(), 2);
        QCOMPARE(appMessages(face.t.watch).last().value("13"), Entry("42", "int"));
    }

    // Turning vipModeOn off through a settings replacement clears a pending VIP flag and stops
    // watching the message service, which vipModeOn true had started.
    void vipModeSwitchedOffClearsTheIndication()
    {
        Face face({{"vipModeOn", true}});
        ServiceProbe p = face.probe();
        QVERIFY(p.messageService()->isWatched());
        p.vipMessageReceived() = true;
        replaceSettings({{"uuidInUse", kUuid}, {"vipModeOn", false}});
        QTRY_VERIFY(!p.vipMessageReceived());
        QVERIFY(!p.messageService()->isWatched());
    }

    // The files use an "@name" header line followed by "attribute:type:value" lines; lockState 2
    // reads as ScreenLocked and 1 as Unlocked.
    void homeScreenAndBatteryFromPps()
    {
        ScratchDir scratch;
        QDir().mkpath("pps/system");
        ScratchDir::write("pps/system/homescreen", "@homescreen\nbedsideModeActive:b:true\nlockState:n:2\n");
        ScratchDir::write("pps/system/battery", "@battery\nlevel:n:57\nchargingState::Charging\n");
        TestService t;
        ServiceProbe p(t.start());
        QCOMPARE(p.bedsideModeActive(), true);
        QCOMPARE(p.batteryLevel(), 57);
        QCOMPARE(p.homeScreen()->lockState(), DeviceLockState::ScreenLocked);
        // The battery file is replaced by rename, so the new file must be picked up, not only
        // in-place writes.
        ScratchDir::write("pps/system/battery.new", "@battery\nlevel:n:56\nchargingState::Discharging\n");
        QVERIFY(std::rename("pps/system/battery.new", "pps/system/battery") == 0);
        QTRY_COMPARE(p.batteryLevel(), 56);
        // Rewritten in place without the header line, the homescreen values are still applied.
        ScratchDir::write("pps/system/homescreen", "bedsideModeActive:b:false\nlockState:n:1\n");
        QTRY_COMPARE(p.bedsideModeActive(), false);
        QCOMPARE(p.homeScreen()->lockState(), DeviceLockState::Unlocked);
        // This write leaves the level at 56 after the wait.
        ScratchDir::write("pps/system/battery", "level:n:250\n");
        QTest::qWait(200);
        QCOMPARE(p.batteryLevel(), 56);
    }

    // Entries under power_supply are told apart by their type file: the Battery entry supplies
    // capacity 73, and the Mains entry is not used for the level.
    void batteryFromPowerSupply()
    {
        ScratchDir scratch;
        QDir().mkpath("power_supply/AC");
        QDir().mkpath("power_supply/BAT0");
        ScratchDir::write("power_supply/AC/type", "Mains\n");
        ScratchDir::write("power_supply/BAT0/type", "Battery\n");
        ScratchDir::write("power_supply/BAT0/capacity", "73\n");
        ScratchDir::write("power_supply/BAT0/status", "Discharging\n");
        TestService t;
        ServiceProbe p(t.start());
        QCOMPARE(p.batteryLevel(), 73);
    }
};

QTEST_GUILESS_MAIN(TestStateMessage)
#include "tst_statemessage.moc"
