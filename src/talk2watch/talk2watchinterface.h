#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include "watchlink/watchlinkchoice.h"

#include <memory>

class InvokeManager;
class PebbleDaemonLink;
class Serializer;
class UdpModule;

// The service's way to the watch. Normally the client of the bridge
// application: builds its commands, delivers them (UDP to its command port,
// or an invocation for the basic edition) and turns what comes back into
// signals. While the Linux Pebble daemon is the chosen link, the watchface's
// messages and launch requests go to the daemon instead and its events come
// back through the same signals; the bridge's reply port stays open.
class Talk2WatchInterface : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kReplyPort = 10131;
    static constexpr quint16 kCommandPort = 9877;

    explicit Talk2WatchInterface(QObject *parent = nullptr, quint16 replyPort = kReplyPort,
                                 quint16 commandPort = kCommandPort,
                                 WatchLinkMode linkMode = WatchLinkMode::Talk2Watch);
    ~Talk2WatchInterface() override;

    quint16 replyPort() const;

    // Whether the Pebble daemon carries the watchface's messages now.
    bool daemonLinkChosen() const;
    // The link as the user knows it ("Talk2Watch", "the Pebble daemon").
    QString linkName() const;
    // Why the watch cannot be reached now, as far as the link can tell;
    // empty when nothing speaks against it.
    QString watchUnreachableReason() const;

    Q_INVOKABLE bool isTalk2WatchInstalled() const { return talk2WatchInstalled; }
    Q_INVOKABLE bool isTalk2WatchProInstalled() const { return talk2WatchProInstalled; }
    Q_INVOKABLE bool isTalk2WatchProServiceInstalled() const { return talk2WatchProServiceInstalled; }

    Q_INVOKABLE void sendSms(const QString &_sender, const QString &_text);
    Q_INVOKABLE void sendEmail(const QString &_sender, const QString &_subject, const QString &_text);
    Q_INVOKABLE void setAppValues(const QString &_appName, const QString &_appVersion, const QString &_appKey,
                                  const QString &_protocol, const QString &_port, const QString &_description);
    Q_INVOKABLE void sendAppAuthorizationRequest();
    Q_INVOKABLE void createAction(const QString &_title, const QString &_command, const QString &_description);
    Q_INVOKABLE void createAction(const QString &_title, const QString &_folder, const QString &_command,
                                  const QString &_description);
    Q_INVOKABLE void createFolder(const QString &_title);
    Q_INVOKABLE void createFolder(const QString &_title, const QString &_parentFolder);
    Q_INVOKABLE void removeConnection();
    Q_INVOKABLE void removeAction(const QString &_action);
    Q_INVOKABLE void removeFolder(const QString &_folder);
    Q_INVOKABLE void renameAction(const QString &_oldTitle, const QString &_newTitle);
    Q_INVOKABLE void renameFolder(const QString &_oldTitle, const QString &_newTitle);
    Q_INVOKABLE void forwardSourceCode();
    Q_INVOKABLE void sendAppMessage(const QString &_uuid, const QHash<QString, QVariant> &_values);
    Q_INVOKABLE void sendAppLaunchRequest(const QString &_uuid);
    Q_INVOKABLE void registerAppMessageListener(const QString &_uuid);
    Q_INVOKABLE void deregisterAppMessageListener(const QString &_uuid);

    void sendCommand(const QString &_command);
    void sendCommandViaInvocation(const QString &_command, const QString &_target);
    void sendAuthenticatedCommand(const QString &_eventType, const QString &_eventCategory,
                                  const QStringList &_keys, const QVariantList &_values);
    void sendBridge(const QString &_data);

    // Starts an edition discovery; its reply reaches onTalk2WatchLookup.
    void lookUpEditions();

signals:
    void transmissionReady();
    void receivedData(QString _data);
    void authSuccess();
    void authError(QString _error);
    void actionCreationSuccess(QString _action);
    void actionCreationError(QString _action, QString _error);
    void actionRemovalSuccess(QString _action);
    void actionRemovalError(QString _action, QString _error);
    void actionRenamingSuccess(QString _action);
    void actionRenamingError(QString _action, QString _error);
    void actionTriggered(QString _command);
    void connectionRemovalSuccess();
    void folderCreationSuccess(QString _folder);
    void folderCreationError(QString _folder, QString _error);
    void folderRemovalSuccess(QString _folder);
    void folderRemovalError(QString _folder, QString _error);
    void folderRenamingSuccess(QString _folder);
    void folderRenamingError(QString _folder, QString _error);
    void uuidRegistrationSuccess(QString _uuid);
    void uuidDeregistrationSuccess(QString _uuid);
    void appMessageReceived(QString _uuid, QHash<QString, QVariant> _values);
    void appStarted(QString _uuid);
    void appClosed(QString _uuid);
    // The watch's own battery report (the Pebble daemon's), in percent.
    void watchBatteryReported(int _percent);

public slots:
    void onDataReived(QString _data);
    void onTalk2WatchLookup();

private:
    void handleMessage(const QString &_eventType, const QString &_eventCategory,
                       const QHash<QString, QVariant> &_values);
    void handleConnectionMessage(const QString &_eventType, const QHash<QString, QVariant> &_values);
    void rememberSent(const QString &_uuid, const QHash<QString, QVariant> &_values);
    void onDaemonChosenChanged(bool _chosen);

    std::unique_ptr<UdpModule> udpModule;
    Serializer *serializer;
    InvokeManager *invokeManager;
    quint16 commandPort;
    bool bridgeRefused = false; // the kernel said nothing listens on the command port

    WatchLinkChoice *linkChoice = nullptr;
    PebbleDaemonLink *daemonLink = nullptr;
    // The latest value of each key sent to each watchface, whatever the
    // link: what a newly chosen daemon link hands the watch first.
    QHash<QString, QHash<QString, QVariant>> sentValues;

    bool talk2WatchInstalled = false;
    bool talk2WatchProInstalled = true;
    bool talk2WatchProServiceInstalled = false;

    QString appName;
    QString appVersion;
    QString appKey;
    QString protocol;
    QString port;
    QString description;
};
