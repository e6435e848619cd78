// Commands to the bridge application and what its replies turn into, over
// real loopback sockets.

#include "messagetext.h"
#include "platform/invokemanager.h"
#include "talk2watch/talk2watchinterface.h"
#include "talk2watch/udpmodule.h"
#include "udppeer.h"

#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {
using Command = std::function<void(Talk2WatchInterface &)>;

// Records every signal of the interface as "name(arg, arg)".
class SignalLog
{
public:
    // Starts at methodOffset so only signals declared by the interface are spied, not QObject's
    // own; the "2" prefix is the code the SIGNAL() macro puts before a signature, which the string
    // form of QSignalSpy expects.
    explicit SignalLog(Talk2WatchInterface &t)
    {
        const QMetaObject *meta = t.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies.emplace_back(std::make_unique<QSignalSpy>(&t, QByteArray("2") + method.methodSignature()));
        }
    }
    // Entries are grouped by signal in declaration order, then by emission order within a signal,
    // not in overall emission order; hash arguments are printed as sorted key=value pairs so QHash
    // ordering cannot change the text.
    QStringList entries() const
    {
        QStringList out;
        for (const auto &spy : spies) {
            const QString name = QString::fromLatin1(spy->signal()).section('(', 0, 0);
            for (const QList<QVariant> &args : *spy) {
                QStringList shown;
                for (const QVariant &arg : args) {
                    if (arg.canConvert<QHash<QString, QVariant>>()) {
                        const auto hash = arg.value<QHash<QString, QVariant>>();
                        QStringList items;
                        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                            items << it.key() + "=" + it.value().toString();
                        items.sort();
                        shown << "{" + items.join(",") + "}";
                    } else {
                        shown << arg.toString();
                    }
                }
                out << name + "(" + shown.join(", ") + ")";
            }
        }
        return out;
    }

private:
    // Held by unique_ptr because QSignalSpy is a QObject and cannot be copied into the vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};
} // namespace

// Lets a std::function command travel in a QTest data column.
Q_DECLARE_METATYPE(Command)

class TestTalk2Watch : public QObject
{
    Q_OBJECT
private slots:
    // Every APP_CONNECTION command carries appName and appKey, which the auth helper adds; launch,
    // app message, email and sms carry only their own fields.
    void commands_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("category");
        QTest::addColumn<Entries>("entries");
        const Entry name = text("Glimmora");
        const Entry key = text("k3y");
        const auto auth = [&](QMap<QString, Entry> own) {
            own.insert("appName", name);
            own.insert("appKey", key);
            return own;
        };
        // The "ignored" value given to setAppValues never appears among the authorization fields.
        QTest::newRow("authorization") << Command([](auto &t) { t.sendAppAuthorizationRequest(); })
                                       << "APP_AUTH_RQ" << "APP_CONNECTION"
                                       << auth({{"appVersion", text("1.2.3")}, {"port", text("10131")},
                                                {"description", text("Watch face")}});
        QTest::newRow("register uuid") << Command([](auto &t) { t.registerAppMessageListener("u-1"); })
                                       << "APP_REGISTER_UUID" << "APP_CONNECTION" << auth({{"uuid", text("u-1")}});
        QTest::newRow("deregister uuid") << Command([](auto &t) { t.deregisterAppMessageListener("u-1"); })
                                         << "APP_DEREGISTER_UUID" << "APP_CONNECTION" << auth({{"uuid", text("u-1")}});
        QTest::newRow("folder in root") << Command([](auto &t) { t.createFolder("F"); }) << "APP_CREATE_FOLDER"
                                        << "APP_CONNECTION" << auth({{"title", text("F")}, {"parentFolder", text("root")}});
        QTest::newRow("folder in folder") << Command([](auto &t) { t.createFolder("F", "P"); }) << "APP_CREATE_FOLDER"
                                          << "APP_CONNECTION" << auth({{"title", text("F")}, {"parentFolder", text("P")}});
        QTest::newRow("action") << Command([](auto &t) { t.createAction("A", "cmd", "d"); }) << "APP_CREATE_ACTION"
                                << "APP_CONNECTION"
                                << auth({{"title", text("A")}, {"command", text("cmd")}, {"description", text("d")}});
        QTest::newRow("action in folder") << Command([](auto &t) { t.createAction("A", "F", "cmd", "d"); })
                                          << "APP_CREATE_ACTION" << "APP_CONNECTION"
                                          << auth({{"title", text("A")}, {"folder", text("F")}, {"command", text("cmd")},
                                                   {"description", text("d")}});
        QTest::newRow("remove folder") << Command([](auto &t) { t.removeFolder("F"); }) << "APP_REMOVE_FOLDER"
                                       << "APP_CONNECTION" << auth({{"folder", text("F")}});
        QTest::newRow("remove action") << Command([](auto &t) { t.removeAction("A"); }) << "APP_REMOVE_ACTION"
                                       << "APP_CONNECTION" << auth({{"action", text("A")}});
        QTest::newRow("rename folder") << Command([](auto &t) { t.renameFolder("a", "b"); }) << "APP_RENAME_FOLDER"
                                       << "APP_CONNECTION" << auth({{"oldTitle", text("a")}, {"newTitle", text("b")}});
        QTest::newRow("rename action") << Command([](auto &t) { t.renameAction("a", "b"); }) << "APP_RENAME_ACTION"
                                       << "APP_CONNECTION" << auth({{"oldTitle", text("a")}, {"newTitle", text("b")}});
        QTest::newRow("remove connection") << Command([](auto &t) { t.removeConnection(); }) << "APP_REMOVE_CONNECTION"
                                           << "APP_CONNECTION" << auth({});
        QTest::newRow("launch") << Command([](auto &t) { t.sendAppLaunchRequest("u-4"); }) << "LAUNCH_APP" << "PEBBLE"
                                << QMap<QString, Entry>{{"uuid", text("u-4")}};
        // The uuid argument wins over a "uuid" key in the values, and each value is typed by its
        // variant: int as int, bool as "true" of type bool.
        QTest::newRow("app message") << Command([](auto &t) {
            QHash<QString, QVariant> v;
            v.insert("16", true);
            v.insert("1", "3 *");
            v.insert("0", 22);
            v.insert("uuid", "ignored");
            t.sendAppMessage("u-0", v);
        }) << "APPMESSAGE" << "PEBBLE"
           << QMap<QString, Entry>{{"uuid", text("u-0")}, {"16", Entry("true", "bool")}, {"1", text("3 *")},
                                   {"0", Entry("22", "int")}};
        // With no values the message holds only the header and the uuid.
        QTest::newRow("empty app message") << Command([](auto &t) { t.sendAppMessage("u-0", {}); }) << "APPMESSAGE"
                                           << "PEBBLE" << QMap<QString, Entry>{{"uuid", text("u-0")}};
        QTest::newRow("email") << Command([](auto &t) { t.sendEmail("s", "subj", "body"); }) << "EMAIL"
                               << "NOTIFICATIONS"
                               << QMap<QString, Entry>{{"sender", text("s")}, {"subject", text("subj")}, {"text", text("body")}};
        QTest::newRow("sms") << Command([](auto &t) { t.sendSms("Office", "hello"); }) << "SMS" << "NOTIFICATIONS"
                             << QMap<QString, Entry>{{"sender", text("Office")}, {"text", text("hello")}};
    }
    // Each command must send one datagram whose header names the expected type and category.
    void commands()
    {
        QFETCH(Command, command);
        QFETCH(QString, type);
        QFETCH(QString, category);
        QFETCH(Entries, entries);
        UdpPeer bridge;
        Talk2WatchInterface t(nullptr, 0, bridge.port());
        t.setAppValues("Glimmora", "1.2.3", "k3y", "ignored", "10131", "Watch face");
        command(t);
        QVERIFY(bridge.waitFor(1));
        const QString sent = QString::fromLatin1(bridge.received().first());
        QVERIFY2(hasHeader(sent, type, category), qPrintable(sent));
        QMap<QString, Entry> expected = entries;
        expected.insert("EVENT_TYPE", text(type));
        expected.insert("EVENT_CATEGORY", text(category));
        QCOMPARE(entriesOf(sent), expected);
        // The separator count plus one must equal the number of expected entries, so no extra
        // field is hidden in the datagram.
        QCOMPARE(sent.count("$$") + 1, expected.size());
    }

    // The flags start as false, true, false, so the second flag is set even when nothing is found;
    // target names must match exactly and in case, and a prefix alone does not count.
    void editionLookup_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<QList<bool>>("flags"); // Talk2Watch, Pro, Pro Service
        QTest::addColumn<bool>("ready");
        QTest::newRow("nothing found") << 0 << QStringList{} << QList<bool>{false, true, false} << true;
        QTest::newRow("pro service") << 0 << QStringList{"com.Talk2WatchProService"} << QList<bool>{false, true, true} << true;
        QTest::newRow("basic only") << 0 << QStringList{"com.Talk2Watch.invocation.msg"} << QList<bool>{true, true, false} << true;
        QTest::newRow("all three") << 0 << QStringList{"com.Talk2Watch.invocation.msg", "com.Talk2WatchPro", "com.Talk2WatchProService"}
                                   << QList<bool>{true, true, true} << true;
        QTest::newRow("names are case-sensitive") << 0 << QStringList{"com.talk2watchproservice", "com.Talk2Watch"}
                                                  << QList<bool>{false, true, false} << true;
        // A lookup error leaves the start-up flags untouched and emits no transmissionReady.
        QTest::newRow("error leaves the flags") << 3 << QStringList{"com.Talk2WatchProService"} << QList<bool>{false, true, false}
                                               << false;
    }
    // The reply is wired to the slot by hand, so finish() drives the lookup exactly as an invoke
    // reply would.
    void editionLookup()
    {
        QFETCH(int, error);
        QFETCH(QStringList, targets);
        QFETCH(QList<bool>, flags);
        QFETCH(bool, ready);
        UdpPeer bridge;
        Talk2WatchInterface t(nullptr, 0, bridge.port());
        QSignalSpy transmissionReady(&t, &Talk2WatchInterface::transmissionReady);
        auto *reply = new InvokeQueryTargetsReply;
        const QPointer<InvokeQueryTargetsReply> watched(reply);
        connect(reply, &InvokeQueryTargetsReply::finished, &t, &Talk2WatchInterface::onTalk2WatchLookup);
        reply->finish(error, targets);
        QCOMPARE((QList<bool>{t.isTalk2WatchInstalled(), t.isTalk2WatchProInstalled(), t.isTalk2WatchProServiceInstalled()}), flags);
        QCOMPARE(transmissionReady.size(), ready ? 1 : 0);
        QTRY_VERIFY(watched.isNull()); // the slot deletes the reply in either case
        // Pro (set from the start) or Pro Service go before the invocation road.
        t.sendCommand("PING");
        QVERIFY(bridge.waitFor(1));
    }

    // Called with no sender, the slot finds no reply and returns without touching the flags or
    // emitting anything.
    void lookupWithoutReplyChangesNothing()
    {
        Talk2WatchInterface t(nullptr, 0, 0);
        QSignalSpy transmissionReady(&t, &Talk2WatchInterface::transmissionReady);
        t.onTalk2WatchLookup(); // no reply sent the notification: "reply not found"
        QCOMPARE((QList<bool>{t.isTalk2WatchInstalled(), t.isTalk2WatchProInstalled(), t.isTalk2WatchProServiceInstalled()}),
                 (QList<bool>{false, true, false}));
        QCOMPARE(transmissionReady.size(), 0);
    }

    // Authorization and registration each send a structured datagram followed by a plain $$-joined
    // one, while deregistration sends only the structured form, five datagrams in all.
    void plainFormsFollowTheirStructuredForm()
    {
        UdpPeer bridge;
        Talk2WatchInterface t(nullptr, 0, bridge.port());
        t.setAppValues("Demo", "1.0.0", "key", "TCP", "10131", "d");
        t.sendAppAuthorizationRequest();
        t.registerAppMessageListener("u-1");
        t.deregisterAppMessageListener("u-1");
        QVERIFY(bridge.waitFor(5));
        QTest::qWait(50);
        const QByteArrayList got = bridge.received();
        QCOMPARE(got.size(), 5);
        QVERIFY(got.at(0).startsWith("EVENT_TYPE::APP_AUTH_RQ::"));
        // The plain form sends UDP as the connection type even though setAppValues was given TCP.
        QCOMPARE(got.at(1), QByteArray("APP_AUTH_RQ$$Demo$$1.0.0$$key$$UDP$$10131$$d"));
        QVERIFY(got.at(2).startsWith("EVENT_TYPE::APP_REGISTER_UUID::"));
        // The plain registration order is uuid, then app name, then key.
        QCOMPARE(got.at(3), QByteArray("APP_REGISTER_UUID$$u-1$$Demo$$key"));
        QVERIFY(got.at(4).startsWith("EVENT_TYPE::APP_DEREGISTER_UUID::"));
    }

    // Before setAppValues the plain authorization still has its seven fields: the type, four empty
    // ones around UDP, and two empty ones at the end.
    void beforeAppValuesFieldsAreEmpty()
    {
        UdpPeer bridge;
        Talk2WatchInterface t(nullptr, 0, bridge.port());
        t.sendAppAuthorizationRequest();
        QVERIFY(bridge.waitFor(2));
        QCOMPARE(entriesOf(QString::fromLatin1(bridge.received().at(0))).value("appName"), text(""));
        QCOMPARE(bridge.received().at(1), QByteArray("APP_AUTH_RQ$$$$$$$$UDP$$$$"));
    }

    // Text without a well-formed header is passed on raw through receivedData; a structured text
    // picks its signal by EVENT_TYPE and EVENT_CATEGORY, missing fields become empty arguments,
    // and an unknown type or a wrong, missing or lowercase category emits nothing.
    void incomingTexts_data()
    {
        QTest::addColumn<QString>("received");
        QTest::addColumn<QStringList>("signalsEmitted");
        const QString conn = "$$EVENT_CATEGORY::APP_CONNECTION::QString";
        const QString pebble = "$$EVENT_CATEGORY::PEBBLE::QString";
        QTest::newRow("plain word") << "AUTH_SUCCESS" << QStringList{"receivedData(AUTH_SUCCESS)"};
        QTest::newRow("trailing separator") << "EVENT_TYPE::AUTH_SUCCESS::QString$$"
                                            << QStringList{"receivedData(EVENT_TYPE::AUTH_SUCCESS::QString$$)"};
        QTest::newRow("auth success") << "EVENT_TYPE::AUTH_SUCCESS::QString" + conn << QStringList{"authSuccess()"};
        QTest::newRow("auth error") << "EVENT_TYPE::AUTH_ERROR::QString" + conn + "$$error::APP_KEY_MISMATCH::QString"
                                    << QStringList{"authError(APP_KEY_MISMATCH)"};
        QTest::newRow("auth error without error") << "EVENT_TYPE::AUTH_ERROR::QString" + conn
                                                  << QStringList{"authError()"};
        QTest::newRow("action created") << "EVENT_TYPE::CREATE_ACTION_SUCCESS::QString" + conn + "$$action::A::QString"
                                        << QStringList{"actionCreationSuccess(A)"};
        QTest::newRow("action error") << "EVENT_TYPE::CREATE_ACTION_ERROR::QString" + conn
                                             + "$$action::A::QString$$error::E::QString"
                                      << QStringList{"actionCreationError(A, E)"};
        QTest::newRow("action removed") << "EVENT_TYPE::REMOVE_ACTION_SUCCESS::QString" + conn + "$$action::A::QString"
                                        << QStringList{"actionRemovalSuccess(A)"};
        QTest::newRow("action removal error") << "EVENT_TYPE::REMOVE_ACTION_ERROR::QString" + conn + "$$action::A::QString"
                                              << QStringList{"actionRemovalError(A, )"};
        QTest::newRow("action renamed") << "EVENT_TYPE::RENAME_ACTION_SUCCESS::QString" + conn + "$$action::A::QString"
                                        << QStringList{"actionRenamingSuccess(A)"};
        QTest::newRow("action rename error") << "EVENT_TYPE::RENAME_ACTION_ERROR::QString" + conn + "$$error::E::QString"
                                             << QStringList{"actionRenamingError(, E)"};
        QTest::newRow("action triggered") << "EVENT_TYPE::ACTION_TRIGGERED::QString" + conn + "$$command::go::QString"
                                          << QStringList{"actionTriggered(go)"};
        QTest::newRow("connection removed") << "EVENT_TYPE::REMOVE_CONNECTION_SUCCESS::QString" + conn
                                            << QStringList{"connectionRemovalSuccess()"};
        QTest::newRow("folder created") << "EVENT_TYPE::CREATE_FOLDER_SUCCESS::QString" + conn + "$$folder::F::QString"
                                        << QStringList{"folderCreationSuccess(F)"};
        QTest::newRow("folder error") << "EVENT_TYPE::CREATE_FOLDER_ERROR::QString" + conn + "$$folder::F::QString"
                                      << QStringList{"folderCreationError(F, )"};
        QTest::newRow("folder removed") << "EVENT_TYPE::REMOVE_FOLDER_SUCCESS::QString" + conn + "$$folder::F::QString"
                                        << QStringList{"folderRemovalSuccess(F)"};
        QTest::newRow("folder removal error") << "EVENT_TYPE::REMOVE_FOLDER_ERROR::QString" + conn + "$$folder::F::QString"
                                              << QStringList{"folderRemovalError(F, )"};
        QTest::newRow("folder renamed") << "EVENT_TYPE::RENAME_FOLDER_SUCCESS::QString" + conn + "$$folder::F::QString"
                                        << QStringList{"folderRenamingSuccess(F)"};
        QTest::newRow("folder rename error") << "EVENT_TYPE::RENAME_FOLDER_ERROR::QString" + conn + "$$folder::F::QString"
                                             << QStringList{"folderRenamingError(F, )"};
        QTest::newRow("uuid registered") << "EVENT_TYPE::REGISTER_UUID_SUCCESS::QString" + conn + "$$uuid::u1::QString"
                                         << QStringList{"uuidRegistrationSuccess(u1)"};
        QTest::newRow("uuid deregistered") << "EVENT_TYPE::DEREGISTER_UUID_SUCCESS::QString" + conn + "$$uuid::u1::QString"
                                           << QStringList{"uuidDeregistrationSuccess(u1)"};
        QTest::newRow("unknown connection type") << "EVENT_TYPE::NEW_THING::QString" + conn << QStringList{};
        QTest::newRow("app started") << "EVENT_TYPE::APP_STARTED::QString" + pebble + "$$uuid::u4::QString"
                                     << QStringList{"appStarted(u4)"};
        QTest::newRow("app started without uuid") << "EVENT_TYPE::APP_STARTED::QString" + pebble
                                                  << QStringList{"appStarted()"};
        QTest::newRow("app closed") << "EVENT_TYPE::APP_CLOSED::QString" + pebble + "$$uuid::u4::QString"
                                    << QStringList{"appClosed(u4)"};
        // Values are parsed by their type: the int entry arrives as 80 and the bool entry as 1.
        QTest::newRow("app message") << "EVENT_TYPE::APPMESSAGE_RECEIVED::QString" + pebble
                                            + "$$uuid::u4::QString$$0::80::int$$1::true::bool"
                                     << QStringList{"appMessageReceived(u4, {0=80,1=1})"};
        // An empty key still yields an entry, an int that cannot be parsed becomes 0, an unknown
        // type gives an empty value, and a uuid with an unknown type becomes an empty uuid.
        QTest::newRow("app message, hostile keys") << "EVENT_TYPE::APPMESSAGE_RECEIVED::QString" + pebble
                                                          + "$$::x::int$$uuid::a::Foo$$$::z::Foo"
                                                   << QStringList{"appMessageReceived(, {$=,=0})"};
        QTest::newRow("app event in the wrong category") << "EVENT_TYPE::APP_STARTED::QString" + conn << QStringList{};
        QTest::newRow("no category") << "EVENT_TYPE::AUTH_SUCCESS::QString" << QStringList{};
        QTest::newRow("unknown category") << "EVENT_TYPE::AUTH_SUCCESS::QString$$EVENT_CATEGORY::pebble::QString"
                                          << QStringList{};
    }
    // The reply port is the one the interface listens on; the constructor's third argument only
    // sets where commands go.
    void incomingTexts()
    {
        QFETCH(QString, received);
        QFETCH(QStringList, signalsEmitted);
        Talk2WatchInterface t(nullptr, 0, 1);
        SignalLog log(t);
        UdpPeer bridge;
        bridge.send(received.toLatin1(), t.replyPort());
        // QTRY waits only when signals are expected; the short wait afterwards also gives an
        // unexpected signal time to show up before the exact comparison.
        if (!signalsEmitted.isEmpty())
            QTRY_COMPARE(log.entries().size(), signalsEmitted.size());
        QTest::qWait(30);
        QCOMPARE(log.entries(), signalsEmitted);
    }

    // Port 0 lets the system pick a free port, read back through localPort(); each datagram yields
    // exactly one signal, text stops at an embedded NUL, and an empty datagram still yields one
    // signal with an empty string.
    void udpEndpointByteRules()
    {
        UdpModule endpoint;
        endpoint.listenOnPort(0);
        QSignalSpy spy(&endpoint, &UdpModule::reveivedData);
        UdpPeer peer;
        peer.send("one", endpoint.localPort());
        peer.send(QByteArray("tw\0o", 4), endpoint.localPort());
        peer.send("caf\xe9", endpoint.localPort());
        peer.send("", endpoint.localPort());
        QTRY_COMPARE(spy.size(), 4);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("one"));
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("tw"));
        QCOMPARE(spy.at(2).at(0).toString(), QString::fromUtf8("caf\xc3\xa9"));
        QCOMPARE(spy.at(3).at(0).toString(), QString());

        // Only one datagram arrives, the one sent to the numeric address; the expected bytes show
        // one byte per character, '?' in place of the character that cannot be encoded, and
        // nothing after the QChar(0).
        endpoint.sendMessage("127.0.0.1", peer.port(), QString::fromUtf8("5 \xe2\x82\xac caf\xc3\xa9") + QChar(0) + "x");
        endpoint.sendMessage("localhost", peer.port(), "by name");
        QVERIFY(peer.waitFor(1));
        QTest::qWait(50);
        QCOMPARE(peer.received(), QByteArrayList{"5 ? caf\xe9"});
    }
};

QTEST_GUILESS_MAIN(TestTalk2Watch)
#include "tst_talk2watch.moc"
