/*
 * Sends the watchface's AppMessages and launch requests to the Pebble daemon over D-Bus and turns
 * the daemon's signals into this object's signals. start subscribes to the daemon's signals,
 * replays the values handed over and reads whether the watch is connected; stop undoes all of it.
 * Each asynchronous reply captures the generation counter, so replies to calls made before a stop
 * or restart are ignored. Values that fail to reach the daemon are merged per watchface into the
 * missed table and sent again on start and on reconnection. A NACK of the latest message triggers
 * a delayed resend, up to a set number of times.
 */
#include "pebbledaemonlink.h"

#include "common/logging.h"
#include "common/watchfaceuuid.h"
#include "daemonvalues.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <utility>

const QString PebbleDaemonLink::kService = QStringLiteral("org.cobble.Daemon");
const QString PebbleDaemonLink::kPath = QStringLiteral("/org/cobble/Daemon");
const QString PebbleDaemonLink::kInterface = QStringLiteral("org.cobble.Daemon");

namespace {
// An error text from the daemon goes to the log; it has no business being long.
constexpr int kMaxErrorTextChars = 200;

struct Subscription
{
    const char *signal;
    const char *slot;
};
// Pairs each daemon signal with the slot that handles it; start subscribes and stop unsubscribes
// from this one list, so the two stay symmetric.
const Subscription kSubscriptions[] = {
    {"AppMessageReceived", SLOT(onAppMessageReceived(QDBusMessage))},
    {"AppRunStateChanged", SLOT(onAppRunStateChanged(QDBusMessage))},
    {"BatteryChanged", SLOT(onBatteryChanged(QDBusMessage))},
    {"ConnectionChanged", SLOT(onConnectionChanged(QDBusMessage))},
    {"NackReceived", SLOT(onNackReceived(QDBusMessage))},
};
} // namespace

PebbleDaemonLink::PebbleDaemonLink(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus(bus)
{
    DaemonValues::registerTypes();
    nackTimer = new QTimer(this);
    nackTimer->setSingleShot(true);
    // A NACK resend gets a fresh sequence number so that its reply, not an older one, records the
    // transaction id the next NACK is matched against.
    connect(nackTimer, &QTimer::timeout, this, [this] {
        latestSequence = ++nextSequence;
        call(latest, latestSequence);
    });
}

void PebbleDaemonLink::start(const Pending &missedBefore)
{
    // A second start while active does nothing, so subscriptions are never doubled and that call's
    // missedBefore is discarded.
    if (active)
        return;
    active = true;
    ++generation;
    // Only the owner of the daemon's name can reach these slots: Qt matches
    // each signal's sender against the name's current owner.
    for (const Subscription &s : kSubscriptions)
        if (!bus.connect(kService, kPath, kInterface, QString::fromLatin1(s.signal), this, s.slot))
            qCWarning(lcWatchLink).noquote() << "Cannot follow the Pebble daemon's" << s.signal << "signal:"
                                             << bus.lastError().message();
    // Handed-over values are merged with anything already missed and sent right away, whether or
    // not the watch is known to be connected.
    for (auto it = missedBefore.cbegin(); it != missedBefore.cend(); ++it)
        keepMissed(Outgoing{it.key(), it.value()});
    sendMissed();
    readConnected();
}

void PebbleDaemonLink::readConnected()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("Connected");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, run = generation](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // Only a successful reply from the current run updates watchAway; on error it keeps its
        // value, which is false after a stop.
        if (run == generation && !reply.isError())
            watchAway = !reply.value().variant().toBool();
    });
}

void PebbleDaemonLink::stop()
{
    if (!active)
        return;
    for (const Subscription &s : kSubscriptions)
        bus.disconnect(kService, kPath, kInterface, QString::fromLatin1(s.signal), this, s.slot);
    active = false;
    // Bumping the generation makes every reply still on its way discard itself, which is why
    // callsInFlight can be reset to zero here.
    ++generation;
    callsInFlight = 0;
    missed.clear();
    nackTimer->stop();
    latestTxnKnown = false;
    loggedFailure.clear();
    watchAway = false;
}

// ---- to the watch -------------------------------------------------------------

void PebbleDaemonLink::sendAppMessage(const QString &uuid, const QHash<QString, QVariant> &values)
{
    if (!active)
        return;
    // Only the newest message is kept for NACK resends; resetting latestTxnKnown stops a NACK of
    // the older message from matching.
    latest = Outgoing{uuid, values};
    latestSequence = ++nextSequence;
    latestTxnKnown = false;
    // A new message starts with a fresh resend budget and cancels any resend still waiting for the
    // old one.
    nackResends = 0;
    nackTimer->stop();
    call(latest, latestSequence);
}

void PebbleDaemonLink::launchApp(const QString &uuid)
{
    if (!active)
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("LaunchApp"));
    message << uuid;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, uuid, run = generation](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (run != generation || !w->isError())
            return;
        qCWarning(lcWatchLink).noquote() << "The Pebble daemon did not launch" << uuid << "-" << w->error().name();
    });
}

void PebbleDaemonLink::call(const Outgoing &message, quint64 sequence)
{
    // Once kMaxCallsInFlight calls are unanswered, the message is only merged into missed; it goes
    // out at the next sendMissed, on start or reconnection.
    if (callsInFlight >= kMaxCallsInFlight) {
        keepMissed(message);
        logFailure(QStringLiteral("busy"), QStringLiteral("The Pebble daemon has not answered %1 messages; the latest "
                                                          "state waits until it does")
                                               .arg(callsInFlight));
        return;
    }
    QStringList problems;
    const DaemonDictionary dictionary = DaemonValues::toDaemon(message.values, &problems);
    // Entries that cannot travel are logged and left out; the rest of the message is still sent.
    for (const QString &problem : std::as_const(problems))
        qCWarning(lcWatchLink).noquote() << "Left out of the message to the watch:" << problem;

    QDBusMessage request = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("SendAppMessage"));
    // Never wait for the watch's acknowledgement: a NACK arrives as a signal.
    request << message.uuid << QVariant::fromValue(dictionary) << false;
    // Counted before the call so the limit above includes it; onSendFinished decrements it, but
    // only for replies of the current generation.
    ++callsInFlight;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(request, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, message, sequence, run = generation](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                if (run == generation)
                    onSendFinished(w, message, sequence);
            });
}

void PebbleDaemonLink::onSendFinished(QDBusPendingCallWatcher *watcher, const Outgoing &message, quint64 sequence)
{
    --callsInFlight;
    const QDBusPendingReply<uint> reply = *watcher;
    // Any error reply, including a timeout, keeps the values for the next sendMissed.
    if (reply.isError()) {
        keepMissed(message);
        const QString name = reply.error().name();
        if (name == kInterface + QStringLiteral(".NotConnected")) {
            watchAway = true;
            logFailure(name, QStringLiteral("The watch is out of reach of the Pebble daemon; the latest state is "
                                            "kept until it is back"));
        } else {
            logFailure(name, QStringLiteral("The Pebble daemon refused a message (%1: %2); it is kept for the next "
                                            "connection")
                                 .arg(name, reply.error().message().left(kMaxErrorTextChars)));
        }
        return;
    }
    // Success re-arms logFailure, so the next failure of any kind is logged again.
    loggedFailure.clear();
    watchAway = false;
    // What this message carried has reached the daemon: only older values
    // of other keys can still be missing on the watch.
    const auto kept = missed.find(message.uuid);
    if (kept != missed.end()) {
        for (auto it = message.values.cbegin(); it != message.values.cend(); ++it)
            kept->remove(it.key());
        if (kept->isEmpty())
            missed.erase(kept);
    }
    // Only the reply to the most recent send or resend records its transaction id; a late reply to
    // an earlier message must not overwrite it.
    if (sequence == latestSequence) {
        latestTxn = reply.value();
        latestTxnKnown = true;
    }
}

void PebbleDaemonLink::keepMissed(const Outgoing &message)
{
    // New watchfaces are turned away once kMaxPendingUuids are waiting, but a watchface already
    // waiting keeps merging its values.
    if (!missed.contains(message.uuid) && missed.size() >= kMaxPendingUuids) {
        qCDebug(lcWatchLink) << "Not keeping a missed message for" << message.uuid << "- already"
                             << missed.size() << "watchfaces wait";
        return;
    }
    QHash<QString, QVariant> &values = missed[message.uuid];
    // Newer values replace older ones key by key: a missed {1: 5} followed by {1: 6, 2: 7} leaves
    // {1: 6, 2: 7}.
    for (auto it = message.values.cbegin(); it != message.values.cend(); ++it)
        values.insert(it.key(), it.value());
}

void PebbleDaemonLink::sendMissed()
{
    // The table is emptied before sending because each call may put messages straight back into
    // missed, when busy or on failure.
    const Pending waiting = std::exchange(missed, Pending());
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        call(Outgoing{it.key(), it.value()}, ++nextSequence);
}

void PebbleDaemonLink::logFailure(const QString &errorName, const QString &text)
{
    // The same error name is logged only once, until a different name arrives or loggedFailure is
    // cleared.
    if (loggedFailure == errorName)
        return;
    loggedFailure = errorName;
    qCWarning(lcWatchLink).noquote() << text;
}

// ---- from the watch -----------------------------------------------------------

bool PebbleDaemonLink::hasSignature(const QDBusMessage &message, const char *signature)
{
    if (message.signature() == QLatin1String(signature))
        return true;
    qCWarning(lcWatchLink).noquote() << "Ignoring the Pebble daemon's" << message.member() << "signal with the signature"
                                     << message.signature().left(64) << "instead of" << signature;
    return false;
}

QString PebbleDaemonLink::ourUuid(const QString &uuid)
{
    // Other apps' UUIDs map to an empty string, which every handler below treats as not ours.
    return WatchfaceUuid::isOurs(uuid) ? WatchfaceUuid::normalized(uuid) : QString();
}

void PebbleDaemonLink::onAppMessageReceived(const QDBusMessage &message)
{
    if (!hasSignature(message, "sa{i(sv)}"))
        return;
    const QString uuid = message.arguments().at(0).toString();
    const QString ours = ourUuid(uuid);
    if (ours.isEmpty()) {
        qCDebug(lcWatchLink) << "An AppMessage for another app:" << uuid.left(64);
        return;
    }
    // The signature check above guarantees two arguments, the second a dictionary that qdbus_cast
    // can read.
    const auto dictionary = qdbus_cast<DaemonDictionary>(message.arguments().at(1));
    QString problem;
    const std::optional<QHash<QString, QVariant>> values = DaemonValues::fromDaemon(dictionary, &problem);
    if (!values) {
        qCWarning(lcWatchLink).noquote() << "Ignoring a message from the watchface:" << problem;
        return;
    }
    emit appMessageReceived(ours, *values);
}

void PebbleDaemonLink::onAppRunStateChanged(const QDBusMessage &message)
{
    if (!hasSignature(message, "sb"))
        return;
    const QString uuid = message.arguments().at(0).toString();
    const bool running = message.arguments().at(1).toBool();
    const QString ours = ourUuid(uuid);
    // Only our watchface starting is signalled; stops and other apps are only logged.
    if (ours.isEmpty() || !running) {
        qCDebug(lcWatchLink) << "App" << uuid.left(64) << (running ? "started" : "stopped") << "on the watch";
        return;
    }
    emit appStarted(ours);
}

void PebbleDaemonLink::onBatteryChanged(const QDBusMessage &message)
{
    if (!hasSignature(message, "n"))
        return;
    const int level = message.arguments().at(0).toInt();
    // Negative levels are dropped silently and levels above 100 with a warning; only 0 to 100 are
    // reported.
    if (level < 0)
        return; // the daemon does not know it (yet)
    if (level > 100) {
        qCWarning(lcWatchLink) << "Ignoring a watch battery level of" << level << "%";
        return;
    }
    emit batteryReported(level);
}

void PebbleDaemonLink::onConnectionChanged(const QDBusMessage &message)
{
    if (!hasSignature(message, "b"))
        return;
    const bool connected = message.arguments().at(0).toBool();
    qCInfo(lcWatchLink).noquote() << (connected ? "The watch is connected to the Pebble daemon"
                                                : "The watch has left the Pebble daemon");
    watchAway = !connected;
    // On disconnection only watchAway changes; on reconnection failures are logged afresh and
    // everything missed goes out.
    if (!connected)
        return;
    loggedFailure.clear();
    sendMissed();
}

void PebbleDaemonLink::onNackReceived(const QDBusMessage &message)
{
    if (!hasSignature(message, "u"))
        return;
    const uint txn = message.arguments().at(0).toUInt();
    // A NACK counts only for the latest message's transaction, and only once, since latestTxnKnown
    // is cleared before anything else.
    if (!latestTxnKnown || txn != latestTxn)
        return;
    latestTxnKnown = false;
    // After kMaxNackResends resends, the log counts the refusals as resends plus one, and the
    // value waits until sendAppMessage sends a new one.
    if (nackResends >= kMaxNackResends) {
        qCWarning(lcWatchLink) << "The watchface refused the latest message" << nackResends + 1
                               << "times; it waits for the next change";
        return;
    }
    ++nackResends;
    // The resend waits kNackPauseMs; a new sendAppMessage before then stops the timer.
    nackTimer->start(kNackPauseMs);
}
