#pragma once

#include "common/config.h"
#include "common/watchfaceuuid.h"
#include "platform/devicestate.h"
#include "platform/invokerequest.h"
#include "platform/messageservice.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class BatteryInfo;
class Calendar;
class FileWatcher;
class GPS;
class HeadlessCommunication;
class HomeScreen;
class InvokeManager;
class Notification;
class NotificationBar;
class PpsObject;
class QTimer;
class Settings;
class Talk2WatchInterface;
class Weather;

// Where the service listens and sends. The defaults are the fixed ports and
// bus name; tests pass ephemeral ports and their own bus name.
struct ServiceEndpoints
{
    quint16 uiListenPort = 10771;
    quint16 uiSendPort = 10770;
    quint16 watchCommandPort = 9877;
    quint16 bridgeListenPort = 10131;
    // The bus name to own for incoming commands; empty: take none.
    QString busName = QStringLiteral("com.Quorvex.GlimmoraService");
};

// The service's invocation target; every command action starts with it.
inline const QString kInvocationTarget = QStringLiteral("com.Quorvex.GlimmoraService");

// The watchface variants that are registered and addressed while no UUID
// is in use: the build's base followed by each of these characters.
extern const QStringList all_uuids;

// The headless service: owns every component, wires them together and holds
// the shared state (account table, watchface UUID, the dictionary being
// built, device state flags).
inline const QString kAccountsFile = QStringLiteral("data/accountsSaveFile.json");
inline const QString kBatteryFile = QStringLiteral("data/batterySaveFile.json");

class Service : public QObject
{
    Q_OBJECT
public:
    explicit Service(const ServiceEndpoints &endpoints = ServiceEndpoints(),
                     const Config &config = Config::current());
    ~Service() override;

    // Whether both listening ports (the UI's and the bridge's) are bound.
    bool isListening() const;

    QString getAccountNameFromIcon(const QString &icon, const QString &accountName);
    int getAccountKey(const QString &accountName);
    int getWeatherIconNumber();
    void setWristShakeEnabled(const bool &enabled);

private slots:
    void onT2wReceivedData(QString data);
    void onT2wAuthSuccess();
    void onT2wAuthError(QString error);
    void onT2wUuidRegistrationSuccess(QString uuid);
    void onT2wUuidDeregistrationSuccess(QString uuid);
    void onAppStarted(QString uuid);
    void onAppMessageReceived(QString uuid, QHash<QString, QVariant> values);
    void onWatchBatteryReported(int percent);
    void handleInvoke(const InvokeRequest &request);
    void onNotifybarPpsReadyRead();
    void onUdpDataReceived(QString data);
    void onDelayTimeout();
    void onSettingsUpdatedDelayTimeout();
    void sendToUI();
    void authorizeWithT2w();
    void settingsChanged(QString path);
    void onLevelChanged(int level, BatteryChargingState::Type type);
    void onBedsideModeActiveChanged(bool newValue);
    void onLockStateChanged(DeviceLockState::Type type);
    void onMessageUpdated(AccountKey accountId, ConversationKey conversationId,
                          MessageKey messageId, MessageUpdate data);
    void clearNotifications();
    void onVipMessageReceivedResetTimeout();
    void onCalendarSubjectChanged();
    void clean();

private:
    friend struct ServiceProbe; // tests look at the state through this

    // Commands (service_commands.cpp).
    void toggleVip(qint64 messageKey);
    void showCalendar(bool show);
    void showBatteryHistory();
    void reportUnreachableWatch(const QString &command);
    // Watch messages and battery history (service_watchmessages.cpp).
    enum class BatteryNotice { ClearAfter, ClearBefore };
    struct BatteryReport
    {
        int percent;
        QString reported;
        BatteryNotice notice;
    };
    void recordWatchBattery(int percent, const QString &reported, BatteryNotice notice);
    void applyWatchBattery(const BatteryReport &report);
    void showBatteryNotice(const QVariantList &history, const QString &title);
    static QString batteryHistoryText(const QVariantList &history);
    // The bridge link (service_watchlink.cpp). A one-off dictionary goes to
    // the watchface in use, or to every variant while none is known.
    void sendAppMessageToWatchface(const QHash<QString, QVariant> &values);
    void closePlainReplyPath();
    // Whether a UUID from a peer may become the one in use; logs a refusal.
    static bool isAcceptedWatchfaceUuid(const QString &uuid, const char *where);
    void registerWatchfaces();
    void refreshWatchface();
    // The VIP notice (service_vip.cpp).
    void showVipNotice(MessageKey messageId, bool listed);
    // The account table (service_hubaccounts.cpp).
    void applyNotifybarUpdate(const QByteArray &data);
    void updateAccount(const QString &name, QVariantMap entry);
    void rememberNewAccounts(const QStringList &names);
    void forgetIdleAccounts();
    // The state message (service_watchstate.cpp).
    void fillSlot(int number, const QString &text);
    QString temperatureText(bool alwaysDegreeSign);
    // Start-up and shut-down (service_startup.cpp).
    void loadAccountTable();
    void saveAccountTable();
    void noteRestart();
    void openNotifybarPps();

    ServiceEndpoints endpoints;
    Config config;

    // Platform objects, children of the service.
    Notification *notification = nullptr;
    InvokeManager *invokeManager = nullptr;
    // The program's own components.
    std::unique_ptr<Calendar> calendar;
    std::unique_ptr<GPS> gps;
    std::unique_ptr<Talk2WatchInterface> talk2Watch;
    std::unique_ptr<HeadlessCommunication> headlessCommunication;
    std::unique_ptr<Weather> weather;
    QTimer *delayTimer = nullptr;
    QTimer *settingsUpdatedDelayTimer = nullptr;
    QTimer *vipMessageReceivedResetTimer = nullptr;
    FileWatcher *settingsWatcher = nullptr;
    BatteryInfo *batteryInfo = nullptr;
    HomeScreen *homeScreen = nullptr;
    MessageService *messageService = nullptr;
    Settings *settings = nullptr;
    NotificationBar *notifybarPps = nullptr;
    // The watch battery notice: one notification, shown again with each change.
    Notification *batteryNotification = nullptr;
    // Watch battery reports are taken at most once a second; the latest of
    // a burst waits for its turn.
    QElapsedTimer batteryReportTaken;
    QTimer *batteryReportTimer = nullptr;
    std::optional<BatteryReport> pendingBatteryReport;

    // Shared state.
    QVariantMap accountMap;
    QStringList accountOrder;
    QStringList accountRecency; // every account, the longest unchanged first
    QStringList hubAccounts;
    QString uuidInUse;
    QHash<QString, QVariant> appMessageValues;
    QMap<QString, QVariant> slotValues;
    QMap<QString, QVariant> splatController;
    int slotIndex = 0;
    int batteryLevel = 0;
    bool bedsideModeActive = false;
    bool vipMessageReceived = false;
    bool calendarSubjectChangedFlag = false;
    bool plainReplyPathClosed = false;
};
