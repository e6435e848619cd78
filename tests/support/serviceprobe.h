/*
 * Exposes a Service's private members by reference and its private slots as plain calls, so unit
 * tests can set or read state and drive handlers directly without signals. Each accessor returns a
 * reference or the held pointer, so writes go straight into the service. The probe keeps only a
 * reference, so the service must outlive it.
 */
#pragma once

// Gives the tests access to the service's state and private slots.

#include "platform/notificationbar.h"
#include "service/service.h"

struct ServiceProbe
{
    explicit ServiceProbe(Service &s) : s(s) {}
    Service &s;

    QVariantMap &accountMap() { return s.accountMap; }
    QStringList &accountOrder() { return s.accountOrder; }
    QStringList &hubAccounts() { return s.hubAccounts; }
    QString &uuidInUse() { return s.uuidInUse; }
    QHash<QString, QVariant> &appMessageValues() { return s.appMessageValues; }
    QMap<QString, QVariant> &slotValues() { return s.slotValues; }
    QMap<QString, QVariant> &splatController() { return s.splatController; }
    int &batteryLevel() { return s.batteryLevel; }
    bool &bedsideModeActive() { return s.bedsideModeActive; }
    bool &vipMessageReceived() { return s.vipMessageReceived; }
    bool &calendarSubjectChangedFlag() { return s.calendarSubjectChangedFlag; }

    // The pointers from get() stay owned by the service; callers must not delete them.
    Calendar *calendar() { return s.calendar.get(); }
    GPS *gps() { return s.gps.get(); }
    Weather *weather() { return s.weather.get(); }
    Talk2WatchInterface *talk2Watch() { return s.talk2Watch.get(); }
    HeadlessCommunication *headlessCommunication() { return s.headlessCommunication.get(); }
    HomeScreen *homeScreen() { return s.homeScreen; }
    BatteryInfo *batteryInfo() { return s.batteryInfo; }
    MessageService *messageService() { return s.messageService; }
    NotificationBar *notifybarPps() { return s.notifybarPps; }
    QTimer *delayTimer() { return s.delayTimer; }
    QTimer *settingsUpdatedDelayTimer() { return s.settingsUpdatedDelayTimer; }
    QTimer *vipMessageReceivedResetTimer() { return s.vipMessageReceivedResetTimer; }
    // Static, so it can be called without a service instance.
    static QString batteryHistoryText(const QVariantList &history) { return Service::batteryHistoryText(history); }

    // Builds the action as kInvocationTarget, a dot, then the command (START gives
    // kInvocationTarget + ".START") and hands it to handleInvoke as an incoming invoke would.
    void handleInvoke(const QString &command, const QByteArray &data = QByteArray())
    {
        InvokeRequest request;
        request.setAction(kInvocationTarget + QLatin1Char('.') + command);
        request.setData(data);
        s.handleInvoke(request);
    }
    void onDelayTimeout() { s.onDelayTimeout(); }
    void sendToUI() { s.sendToUI(); }
    void onNotifybarPpsReadyRead() { s.onNotifybarPpsReadyRead(); }
    void applyNotifybarUpdate(const QByteArray &data) { s.applyNotifybarUpdate(data); }
    void onUdpDataReceived(const QString &data) { s.onUdpDataReceived(data); }
    void onAppMessageReceived(const QString &uuid, const QHash<QString, QVariant> &values)
    {
        s.onAppMessageReceived(uuid, values);
    }
    void onAppStarted(const QString &uuid) { s.onAppStarted(uuid); }
    void onCalendarSubjectChanged() { s.onCalendarSubjectChanged(); }
    // Passes an empty string as the changed path.
    void settingsChanged() { s.settingsChanged(QString()); }
    Notification *notification() { return s.notification; }
    void onVipMessageReceivedResetTimeout() { s.onVipMessageReceivedResetTimeout(); }
};
