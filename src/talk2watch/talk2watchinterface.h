#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

// The link to the bridge application that reaches the watch.
class Talk2WatchInterface : public QObject
{
    Q_OBJECT
public:
    explicit Talk2WatchInterface(QObject *parent = nullptr);

    void sendAppMessage(const QString &_uuid, const QHash<QString, QVariant> &_values);
    void registerAppMessageListener(const QString &_uuid);
    void deregisterAppMessageListener(const QString &_uuid);
    void sendAppLaunchRequest(const QString &_uuid);

signals:
    void receivedData(QString data);
    void authSuccess();
    void authError(const QString &error);
    void uuidRegistrationSuccess(const QString &uuid);
    void uuidDeregistrationSuccess(const QString &uuid);
    void appStarted(const QString &uuid);
    void appMessageReceived(const QString &uuid, const QHash<QString, QVariant> &values);
};
