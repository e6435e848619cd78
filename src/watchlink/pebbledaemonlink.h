#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QTimer;

// The watch as the Linux Pebble daemon lends it on the session bus
// (org.cobble.Daemon). Sends the watchface's AppMessages and launch
// requests without ever waiting for the daemon, and turns the daemon's
// signals about our watchface into the same events the bridge link gives.
//
// While the watch is out of reach, what it misses is kept (the latest value
// of each key, per watchface UUID) and sent once it is back. A NACK of the
// latest message sends it again after a pause, a bounded number of times.
class PebbleDaemonLink : public QObject
{
    Q_OBJECT
public:
    static const QString kService;
    static const QString kPath;
    static const QString kInterface;

    // Per watchface UUID, the latest value of each key.
    using Pending = QHash<QString, QHash<QString, QVariant>>;

    static constexpr int kNackPauseMs = 500;
    static constexpr int kMaxNackResends = 3;
    static constexpr int kMaxCallsInFlight = 32;
    static constexpr int kCallTimeoutMs = 5000;
    static constexpr int kMaxPendingUuids = 8;

    explicit PebbleDaemonLink(const QDBusConnection &bus, QObject *parent = nullptr);

    // Starts following the daemon and sends what the watch has not seen yet.
    void start(const Pending &missed);
    void stop();
    bool isActive() const { return active; }
    // The daemon said the watch is out of range (and has not said since that it is back).
    bool isWatchAway() const { return watchAway; }

    void sendAppMessage(const QString &uuid, const QHash<QString, QVariant> &values);
    void launchApp(const QString &uuid);

signals:
    void appStarted(const QString &uuid);
    void appMessageReceived(const QString &uuid, const QHash<QString, QVariant> &values);
    void batteryReported(int percent);

private slots:
    void onAppMessageReceived(const QDBusMessage &message);
    void onAppRunStateChanged(const QDBusMessage &message);
    void onBatteryChanged(const QDBusMessage &message);
    void onConnectionChanged(const QDBusMessage &message);
    void onNackReceived(const QDBusMessage &message);

private:
    struct Outgoing
    {
        QString uuid;
        QHash<QString, QVariant> values;
    };
    bool subscribe(const char *signal, const char *slot);
    void unsubscribe(const char *signal, const char *slot);
    void call(const Outgoing &message, quint64 sequence);
    void onSendFinished(QDBusPendingCallWatcher *watcher, const Outgoing &message, quint64 sequence);
    void keepMissed(const Outgoing &message);
    void sendMissed();
    void readConnected();
    void logFailure(const QString &errorName, const QString &text);
    static bool hasSignature(const QDBusMessage &message, const char *signature);
    static QString ourUuid(const QString &uuid);

    QDBusConnection bus;
    bool active = false;
    quint64 generation = 0; // replies of an earlier start are ignored
    int callsInFlight = 0;
    Pending missed;

    Outgoing latest;
    quint64 latestSequence = 0;
    quint64 nextSequence = 0;
    bool latestTxnKnown = false;
    uint latestTxn = 0;
    int nackResends = 0;
    QTimer *nackTimer = nullptr;

    QString loggedFailure; // the failure logged since the last delivery
    bool watchAway = false;
};
