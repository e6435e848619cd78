#include "talk2watchinterface.h"

#include "common/logging.h"
#include "common/wiretext.h"
#include "platform/invokemanager.h"
#include "serializer.h"
#include "udpmodule.h"
#include "watchlink/pebbledaemonlink.h"

#include <QDBusConnection>
#include <QDir>

#include <utility>

namespace {
// These are the invocation targets that lookUpEditions asks about: either Pro name makes commands
// go by UDP, and the basic one makes them go by invocation.
const QString kProService = QStringLiteral("com.Talk2WatchProService");
const QString kPro = QStringLiteral("com.Talk2WatchPro");
const QString kBasic = QStringLiteral("com.Talk2Watch.invocation.msg");
const QString kLocalHost = QStringLiteral("127.0.0.1");
const QString kConnection = QStringLiteral("APP_CONNECTION");
const QString kPebble = QStringLiteral("PEBBLE");
const QString kNotifications = QStringLiteral("NOTIFICATIONS");
// Bounds the memory of what was sent; the service addresses a handful of
// watchface variants.
constexpr int kMaxRememberedWatchfaces = 8;
} // namespace

Talk2WatchInterface::Talk2WatchInterface(QObject *, quint16 replyPort, quint16 commandPort, WatchLinkMode linkMode)
    : QObject(nullptr), commandPort(commandPort)
{
    // The reply port is where the bridge answers, and every datagram that arrives there goes to
    // onDataReived.
    udpModule = std::make_unique<UdpModule>(this);
    udpModule->listenOnPort(replyPort);
    connect(udpModule.get(), &UdpModule::reveivedData, this, &Talk2WatchInterface::onDataReived);
    connect(udpModule.get(), &UdpModule::peerUnreachable, this, [this](const QString &address, int port) {
        // Only the first refusal is logged. onDataReived clears the flag, so a refusal that comes
        // after the bridge has answered again is logged once more.
        if (std::exchange(bridgeRefused, true))
            return;
        qCInfo(lcT2w).noquote() << QStringLiteral("Nothing listens on %1:%2: the bridge application is not running, "
                                                  "so the watch cannot be reached")
                                       .arg(address)
                                       .arg(port);
    });
    serializer = new Serializer(this);
    // The outgoing side only: the bridge's bus names are its own.
    invokeManager = new InvokeManager(this, QString());

    // In pure Talk2Watch mode no daemon link or link choice is created here; daemonLinkChosen
    // tests the pointer, so every command then takes the bridge path.
    if (linkMode == WatchLinkMode::Talk2Watch)
        return;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Its app, message and battery signals are forwarded as this object's own signals, so
    // listeners need not know which link is in use.
    daemonLink = new PebbleDaemonLink(bus, this);
    connect(daemonLink, &PebbleDaemonLink::appStarted, this, &Talk2WatchInterface::appStarted);
    connect(daemonLink, &PebbleDaemonLink::appMessageReceived, this, &Talk2WatchInterface::appMessageReceived);
    connect(daemonLink, &PebbleDaemonLink::batteryReported, this, &Talk2WatchInterface::watchBatteryReported);
    linkChoice = new WatchLinkChoice(linkMode, bus, this);
    connect(linkChoice, &WatchLinkChoice::daemonChosenChanged, this, &Talk2WatchInterface::onDaemonChosenChanged);
    // Applies the current choice at once instead of waiting for a change signal, so a daemon that
    // is already chosen is started here.
    onDaemonChosenChanged(linkChoice->daemonChosen());
}

Talk2WatchInterface::~Talk2WatchInterface() = default;

quint16 Talk2WatchInterface::replyPort() const
{
    return udpModule->localPort();
}

bool Talk2WatchInterface::daemonLinkChosen() const
{
    // This is true only when a daemon link exists and is active, and it decides whether launches
    // and app messages go to the daemon.
    return daemonLink && daemonLink->isActive();
}

QString Talk2WatchInterface::watchUnreachableReason() const
{
    // An empty reason means that no failure is known, not that the watch is surely reachable.
    if (daemonLinkChosen())
        return daemonLink->isWatchAway() ? QStringLiteral("the watch is out of reach of the Pebble daemon") : QString();
    return bridgeRefused ? QStringLiteral("nothing listens on 127.0.0.1:%1 (no bridge application)").arg(commandPort)
                         : QString();
}

QString Talk2WatchInterface::linkName() const
{
    return daemonLinkChosen() ? QStringLiteral("the Pebble daemon") : QStringLiteral("Talk2Watch");
}

void Talk2WatchInterface::onDaemonChosenChanged(bool _chosen)
{
    if (_chosen)
        daemonLink->start(sentValues); // what went to the bridge before never reached this watch
    else
        daemonLink->stop();
}

void Talk2WatchInterface::rememberSent(const QString &_uuid, const QHash<QString, QVariant> &_values)
{
    // At most kMaxRememberedWatchfaces uuids are kept. A new uuid that arrives when eight are
    // stored clears them all before it is added, while a uuid that is already known never clears
    // anything.
    if (!sentValues.contains(_uuid) && sentValues.size() >= kMaxRememberedWatchfaces)
        sentValues.clear();
    QHash<QString, QVariant> &sent = sentValues[_uuid];
    // Values are merged per key, so later values overwrite and earlier keys stay. For example,
    // {a:1} and then {b:2} for one uuid leaves {a:1, b:2} for the daemon replay.
    for (auto it = _values.cbegin(); it != _values.cend(); ++it)
        sent.insert(it.key(), it.value());
}

// ---- transport ---------------------------------------------------------------

void Talk2WatchInterface::sendCommand(const QString &_command)
{
    // Either Pro edition takes the UDP path even when the basic edition is also present. The
    // edition flags are set in onTalk2WatchLookup.
    if (talk2WatchProServiceInstalled || talk2WatchProInstalled)
        udpModule->sendMessage(kLocalHost, commandPort, _command);
    else if (talk2WatchInstalled)
        sendCommandViaInvocation(_command, kBasic);
    else
        qCDebug(lcT2w) << "T2W not found";
}

void Talk2WatchInterface::sendCommandViaInvocation(const QString &_command, const QString &_target)
{
    InvokeRequest request;
    // The target passes through Latin-1, so any character outside that set becomes a question
    // mark.
    request.setTarget(QString::fromLatin1(_target.toLatin1()));
    request.setAction(QStringLiteral("bb.action.SHARE"));
    request.setData(WireText::toBytes(_command));
    request.setMimeType(QStringLiteral("text/plain"));
    invokeManager->invoke(request);
}

void Talk2WatchInterface::sendAuthenticatedCommand(const QString &_eventType, const QString &_eventCategory,
                                                   const QStringList &_keys, const QVariantList &_values)
{
    // appName and appKey lead the lists. Serializer turns the lists into a QHash, so a caller key
    // of the same name replaces them, and their order in the text is not kept.
    const QStringList keys = QStringList{QStringLiteral("appName"), QStringLiteral("appKey")} + _keys;
    const QVariantList values = QVariantList{appName, appKey} + _values;
    sendCommand(serializer->serialize(_eventType, _eventCategory, keys, values));
}

void Talk2WatchInterface::sendBridge(const QString &_data)
{
    // This only logs; nothing is sent.
    qCDebug(lcT2w) << "Talk2WatchInterface::sendBridge()" << _data;
}

void Talk2WatchInterface::lookUpEditions()
{
    // The answer arrives later, in onTalk2WatchLookup.
    InvokeQueryTargetsReply *reply = invokeManager->queryTargets({kProService, kPro, kBasic});
    connect(reply, &InvokeQueryTargetsReply::finished, this, &Talk2WatchInterface::onTalk2WatchLookup);
}

void Talk2WatchInterface::onTalk2WatchLookup()
{
    auto *reply = qobject_cast<InvokeQueryTargetsReply *>(sender());
    if (!reply) {
        qCDebug(lcT2w) << "reply not found";
        return;
    }
    // On an error no edition flag is set and transmissionReady is not emitted.
    if (reply->error() != 0) {
        qCDebug(lcT2w) << "ERROR: " << reply->error();
        reply->deleteLater();
        return;
    }
    // Each matching target sets its flag. No flag is cleared here, so a later lookup can add
    // editions but cannot drop one.
    for (const QString &target : reply->targets()) {
        qCDebug(lcT2w) << target;
        if (target == kProService) {
            talk2WatchProServiceInstalled = true;
            qCDebug(lcT2w) << "Talk2WatchProService found";
        }
        if (target == kPro) {
            talk2WatchProInstalled = true;
            qCDebug(lcT2w) << "Talk2WatchPro found";
        }
        if (target == kBasic) {
            talk2WatchInstalled = true;
            qCDebug(lcT2w) << "Talk2Watch found";
        }
    }
    // This is emitted after the flags are set, so its handlers can already send commands.
    emit transmissionReady();
    reply->deleteLater();
}

// ---- commands ----------------------------------------------------------------

void Talk2WatchInterface::setAppValues(const QString &_appName, const QString &_appVersion, const QString &_appKey,
                                       const QString &_protocol, const QString &_port, const QString &_description)
{
    // These values are only stored. Every authenticated command built afterwards carries appName
    // and appKey, so they must be set before the first request.
    appName = _appName;
    appVersion = _appVersion;
    appKey = _appKey;
    protocol = _protocol;
    port = _port;
    description = _description;
}

void Talk2WatchInterface::sendAppAuthorizationRequest()
{
    if (daemonLinkChosen()) {
        // The daemon lends its watch to every local program: nothing to ask.
        qCDebug(lcT2w) << "Talk2WatchInterface::sendAppAuthorizationRequest(): the Pebble daemon needs none";
        // Queued so that authSuccess reaches listeners after this call returns, as an answer from
        // the bridge would.
        QMetaObject::invokeMethod(this, &Talk2WatchInterface::authSuccess, Qt::QueuedConnection);
        return;
    }
    // With the bridge both forms go out: first the serialized request, then a plain one whose
    // values are joined by "$$" with no keys or type names.
    sendAuthenticatedCommand(QStringLiteral("APP_AUTH_RQ"), kConnection,
                             {QStringLiteral("appVersion"), QStringLiteral("port"), QStringLiteral("description")},
                             {appVersion, port, description});
    // Older bridge versions only understand the plain form.
    sendCommand(QStringList{QStringLiteral("APP_AUTH_RQ"), appName, appVersion, appKey, QStringLiteral("UDP"), port,
                            description}
                    .join(QStringLiteral("$$")));
}

void Talk2WatchInterface::registerAppMessageListener(const QString &_uuid)
{
    // With the daemon, incoming app messages reach appMessageReceived through the connection made
    // in the constructor, so nothing needs to be sent.
    if (daemonLinkChosen()) {
        qCDebug(lcT2w) << "Talk2WatchInterface::registerAppMessageListener(): nothing to register with the Pebble daemon"
                       << _uuid;
        return;
    }
    sendAuthenticatedCommand(QStringLiteral("APP_REGISTER_UUID"), kConnection, {QStringLiteral("uuid")}, {_uuid});
    // Sent in both the serialized form and the plain "$$" form, like the authorization request.
    sendCommand(QStringList{QStringLiteral("APP_REGISTER_UUID"), _uuid, appName, appKey}.join(QStringLiteral("$$")));
}

void Talk2WatchInterface::deregisterAppMessageListener(const QString &_uuid)
{
    if (daemonLinkChosen())
        return;
    // Only the serialized form goes out here, even with the bridge.
    sendAuthenticatedCommand(QStringLiteral("APP_DEREGISTER_UUID"), kConnection, {QStringLiteral("uuid")}, {_uuid});
}

void Talk2WatchInterface::createFolder(const QString &_title)
{
    // A folder with no named parent goes under "root".
    createFolder(_title, QStringLiteral("root"));
}

void Talk2WatchInterface::createFolder(const QString &_title, const QString &_parentFolder)
{
    sendAuthenticatedCommand(QStringLiteral("APP_CREATE_FOLDER"), kConnection,
                             {QStringLiteral("title"), QStringLiteral("parentFolder")}, {_title, _parentFolder});
}

void Talk2WatchInterface::createAction(const QString &_title, const QString &_command, const QString &_description)
{
    sendAuthenticatedCommand(QStringLiteral("APP_CREATE_ACTION"), kConnection,
                             {QStringLiteral("title"), QStringLiteral("command"), QStringLiteral("description")},
                             {_title, _command, _description});
}

void Talk2WatchInterface::createAction(const QString &_title, const QString &_folder, const QString &_command,
                                       const QString &_description)
{
    sendAuthenticatedCommand(QStringLiteral("APP_CREATE_ACTION"), kConnection,
                             {QStringLiteral("title"), QStringLiteral("folder"), QStringLiteral("command"),
                              QStringLiteral("description")},
                             {_title, _folder, _command, _description});
}

void Talk2WatchInterface::removeFolder(const QString &_folder)
{
    sendAuthenticatedCommand(QStringLiteral("APP_REMOVE_FOLDER"), kConnection, {QStringLiteral("folder")}, {_folder});
}

void Talk2WatchInterface::removeAction(const QString &_action)
{
    sendAuthenticatedCommand(QStringLiteral("APP_REMOVE_ACTION"), kConnection, {QStringLiteral("action")}, {_action});
}

void Talk2WatchInterface::renameFolder(const QString &_oldTitle, const QString &_newTitle)
{
    sendAuthenticatedCommand(QStringLiteral("APP_RENAME_FOLDER"), kConnection,
                             {QStringLiteral("oldTitle"), QStringLiteral("newTitle")}, {_oldTitle, _newTitle});
}

void Talk2WatchInterface::renameAction(const QString &_oldTitle, const QString &_newTitle)
{
    sendAuthenticatedCommand(QStringLiteral("APP_RENAME_ACTION"), kConnection,
                             {QStringLiteral("oldTitle"), QStringLiteral("newTitle")}, {_oldTitle, _newTitle});
}

void Talk2WatchInterface::removeConnection()
{
    // Carries only appName and appKey besides the two event entries.
    sendAuthenticatedCommand(QStringLiteral("APP_REMOVE_CONNECTION"), kConnection, {}, {});
}

void Talk2WatchInterface::sendAppLaunchRequest(const QString &_uuid)
{
    if (daemonLinkChosen()) {
        daemonLink->launchApp(_uuid);
        return;
    }
    // The launch request to the bridge carries no appName or appKey.
    QHash<QString, QVariant> values;
    values.insert(QStringLiteral("uuid"), _uuid);
    sendCommand(serializer->serialize(QStringLiteral("LAUNCH_APP"), kPebble, values));
}

void Talk2WatchInterface::sendAppMessage(const QString &_uuid, const QHash<QString, QVariant> &_values)
{
    // Values are remembered before the path is chosen, so values sent over the bridge are replayed
    // if the daemon is chosen later.
    rememberSent(_uuid, _values);
    if (daemonLinkChosen()) {
        daemonLink->sendAppMessage(_uuid, _values);
        return;
    }
    QHash<QString, QVariant> values = _values;
    // The uuid is inserted last, so any "uuid" key among the values is replaced by the target
    // uuid.
    values.insert(QStringLiteral("uuid"), _uuid);
    sendCommand(serializer->serialize(QStringLiteral("APPMESSAGE"), kPebble, values));
}

void Talk2WatchInterface::sendEmail(const QString &_sender, const QString &_subject, const QString &_text)
{
    // Notifications have no daemon path and carry no appName or appKey; they always go through
    // sendCommand.
    sendCommand(serializer->serialize(QStringLiteral("EMAIL"), kNotifications,
                                      {QStringLiteral("text"), QStringLiteral("sender"), QStringLiteral("subject")},
                                      {_text, _sender, _subject}));
}

void Talk2WatchInterface::sendSms(const QString &_sender, const QString &_text)
{
    sendCommand(serializer->serialize(QStringLiteral("SMS"), kNotifications,
                                      {QStringLiteral("text"), QStringLiteral("sender")}, {_text, _sender}));
}

void Talk2WatchInterface::forwardSourceCode()
{
    InvokeRequest request;
    request.setTarget(QStringLiteral("sys.pim.uib.email.hybridcomposer"));
    request.setAction(QStringLiteral("bb.action.SHARE"));
    // The attachment path is built from the current working directory.
    request.setUri(QStringLiteral("file:///") + QDir::currentPath() + QStringLiteral("/app/native/assets/T2W_API.zip"));
    invokeManager->invoke(request);
}

// ---- incoming ----------------------------------------------------------------

void Talk2WatchInterface::onDataReived(QString _data)
{
    // Any datagram counts as the bridge answering, which lets the next refusal be logged again.
    bridgeRefused = false; // the bridge is there
    qCDebug(lcT2w) << "Talk2WatchInterface::onDataReived()" << _data;
    // Text that is not made of key::value::type entries is passed on unparsed through
    // receivedData.
    if (!serializer->isValid(_data)) {
        emit receivedData(_data);
        return;
    }
    QHash<QString, QVariant> values = serializer->deserialize(_data);
    // The two event entries are taken out, so the handlers see only the payload values.
    const QString category = values.take(QStringLiteral("EVENT_CATEGORY")).toString();
    const QString type = values.take(QStringLiteral("EVENT_TYPE")).toString();
    handleMessage(type, category, values);
}

void Talk2WatchInterface::handleMessage(const QString &_eventType, const QString &_eventCategory,
                                        const QHash<QString, QVariant> &_values)
{
    // Other categories and unknown event types are dropped without any signal.
    if (_eventCategory == kPebble) {
        const QString uuid = _values.value(QStringLiteral("uuid")).toString();
        if (_eventType == QLatin1String("APPMESSAGE_RECEIVED")) {
            QHash<QString, QVariant> dictionary = _values;
            // The uuid names the watch app and is removed, so the dictionary holds only the app's
            // own keys.
            dictionary.remove(QStringLiteral("uuid"));
            emit appMessageReceived(uuid, dictionary);
        } else if (_eventType == QLatin1String("APP_STARTED")) {
            emit appStarted(uuid);
        } else if (_eventType == QLatin1String("APP_CLOSED")) {
            emit appClosed(uuid);
        }
    } else if (_eventCategory == kConnection) {
        handleConnectionMessage(_eventType, _values);
    }
}

void Talk2WatchInterface::handleConnectionMessage(const QString &_eventType, const QHash<QString, QVariant> &_values)
{
    qCDebug(lcT2w) << "__RX__" << _eventType << _values;
    // Any field that a message lacks becomes an empty string.
    const QString action = _values.value(QStringLiteral("action")).toString();
    const QString error = _values.value(QStringLiteral("error")).toString();
    const QString folder = _values.value(QStringLiteral("folder")).toString();
    const QString uuid = _values.value(QStringLiteral("uuid")).toString();
    const auto is = [&_eventType](const char *type) { return _eventType == QLatin1String(type); };

    // Each event type maps to one signal; types not listed here are ignored.
    if (is("AUTH_SUCCESS"))
        emit authSuccess();
    else if (is("AUTH_ERROR"))
        emit authError(error);
    else if (is("CREATE_ACTION_SUCCESS"))
        emit actionCreationSuccess(action);
    else if (is("CREATE_ACTION_ERROR"))
        emit actionCreationError(action, error);
    else if (is("REMOVE_ACTION_SUCCESS"))
        emit actionRemovalSuccess(action);
    else if (is("REMOVE_ACTION_ERROR"))
        emit actionRemovalError(action, error);
    else if (is("RENAME_ACTION_SUCCESS"))
        emit actionRenamingSuccess(action);
    else if (is("RENAME_ACTION_ERROR"))
        emit actionRenamingError(action, error);
    else if (is("ACTION_TRIGGERED"))
        emit actionTriggered(_values.value(QStringLiteral("command")).toString());
    else if (is("REMOVE_CONNECTION_SUCCESS"))
        emit connectionRemovalSuccess();
    else if (is("CREATE_FOLDER_SUCCESS"))
        emit folderCreationSuccess(folder);
    else if (is("CREATE_FOLDER_ERROR"))
        emit folderCreationError(folder, error);
    else if (is("REMOVE_FOLDER_SUCCESS"))
        emit folderRemovalSuccess(folder);
    else if (is("REMOVE_FOLDER_ERROR"))
        emit folderRemovalError(folder, error);
    else if (is("RENAME_FOLDER_SUCCESS"))
        emit folderRenamingSuccess(folder);
    else if (is("RENAME_FOLDER_ERROR"))
        emit folderRenamingError(folder, error);
    else if (is("REGISTER_UUID_SUCCESS"))
        emit uuidRegistrationSuccess(uuid);
    else if (is("DEREGISTER_UUID_SUCCESS"))
        emit uuidDeregistrationSuccess(uuid);
}
