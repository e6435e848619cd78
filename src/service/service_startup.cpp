// Start-up, the queued clean-up and shut-down of the service.

#include "service.h"

#include "common/logging.h"
#include "common/variants.h"
#include "platform/batteryinfo.h"
#include "platform/pps/filewatcher.h"
#include "platform/homescreen.h"
#include "platform/invokemanager.h"
#include "platform/jsonfile.h"
#include "platform/notification.h"
#include "platform/notificationbar.h"
#include "platform/pps/ppscodec.h"
#include "platform/pps/ppsobject.h"
#include "settings/settings.h"
#include "sources/calendar.h"
#include "sources/gps.h"
#include "sources/reversegeocoder.h"
#include "sources/weather.h"
#include "talk2watch/talk2watchinterface.h"
#include "uilink/headlesscommunication.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <utility>

const QStringList all_uuids = {QStringLiteral("0"), QStringLiteral("A"), QStringLiteral("B"),
                               QStringLiteral("C"), QStringLiteral("D")};

namespace {
constexpr int kMaxShownAccounts = 20;
// Below this many seconds of downtime the saved counts are as good as live.
constexpr qint64 kRestartNoticeSeconds = 300;
} // namespace

Service::Service(const ServiceEndpoints &endpoints, const Config &config)
    : QObject(nullptr), endpoints(endpoints), config(config)
{
    notification = new Notification(this);
    invokeManager = new InvokeManager(this, endpoints.busName);
    qCInfo(lcCalendar).noquote() << "Calendar:" << config.calendarPath << "(" + config.calendarChoice + ")";
    calendar = std::make_unique<Calendar>(this, config.calendarPath);
    gps = std::make_unique<GPS>(GPS::positionSourceFor(config), new ReverseGeocoder(config.geocoderUrl));
    talk2Watch = std::make_unique<Talk2WatchInterface>(this, endpoints.bridgeListenPort, endpoints.watchCommandPort,
                                                       watchLinkModeFromText(config.watchLink));
    headlessCommunication = std::make_unique<HeadlessCommunication>(
        this, endpoints.uiListenPort, endpoints.uiSendPort, endpoints.watchCommandPort);
    weather = std::make_unique<Weather>(this, config);
    delayTimer = new QTimer(this);
    settingsUpdatedDelayTimer = new QTimer(this);
    vipMessageReceivedResetTimer = new QTimer(this);
    batteryReportTimer = new QTimer(this);
    settingsWatcher = new FileWatcher(this);
    const PlatformBackend backend = platformBackendFromText(config.platform);
    batteryInfo = new BatteryInfo(this, config.ppsPath(QStringLiteral("system/battery")), config.powerSupplyPath, backend);
    homeScreen = new HomeScreen(this, config.ppsPath(QStringLiteral("system/homescreen")), backend);
    messageService = new MessageService(this, config.ppsPath(QStringLiteral("services/pim/messages")));

    qCDebug(lcService) << "Headless is starting";
    settings = Settings::instance(this);

    plainReplyPathClosed = false;
    vipMessageReceived = false;
    bedsideModeActive = homeScreen->isBedsideModeActive();
    uuidInUse = settings->value(QStringLiteral("uuidInUse"), QString()).toString();
    batteryLevel = batteryInfo->level();

    weather->setShowWeather(settings->value(QStringLiteral("showWeatherDropDown"), true).toBool());
    weather->setWeatherService(truncatedToInt(settings->value(QStringLiteral("weatherServiceDropDown"), 0).toDouble()));
    connect(gps.get(), &GPS::newGpsData, weather.get(), &Weather::onGpsReady);
    connect(gps.get(), &GPS::newGpsCity, weather.get(), &Weather::onGpsCityReady);

    gps->useGps = settings->value(QStringLiteral("gpsOrPlaceDropDown"), QStringLiteral("GPS")).toString()
                  == QLatin1String("GPS");
    gps->setGpsData(settings->value(QStringLiteral("placeSelected"), QString()).toString());
    gps->refresh();

    calendar->setMinutesToCheck(truncatedToInt(settings->value(QStringLiteral("calendarMinutesToCheck")).toDouble()));

    connect(weather.get(), &Weather::degreeChanged, this, &Service::sendToUI);
    connect(batteryInfo, &BatteryInfo::levelChanged, this, &Service::onLevelChanged);
    connect(homeScreen, &HomeScreen::bedsideModeActiveChanged, this, &Service::onBedsideModeActiveChanged);
    connect(homeScreen, &HomeScreen::lockStateChanged, this, &Service::onLockStateChanged);
    if (settings->value(QStringLiteral("showCalendarDropDown"), true).toBool())
        connect(calendar.get(), &Calendar::numberOfCalendarEventsChanged, this, &Service::sendToUI,
                Qt::UniqueConnection);
    connect(calendar.get(), &Calendar::calendarSubjectChanged, this, &Service::onCalendarSubjectChanged);

    if (!QFileInfo::exists(kAccountsFile))
        JsonFile::save(kAccountsFile, QVariantMap());

    connect(invokeManager, &InvokeManager::invoked, this, &Service::handleInvoke);

    notification->setTitle(QStringLiteral("Glimmora"));

    loadAccountTable();
    hubAccounts = settings->value(QStringLiteral("hubAccounts"), QStringList()).toStringList();
    noteRestart();

    openNotifybarPps();

    connect(talk2Watch.get(), &Talk2WatchInterface::authSuccess, this, &Service::onT2wAuthSuccess);
    connect(talk2Watch.get(), &Talk2WatchInterface::authError, this, &Service::onT2wAuthError);
    connect(talk2Watch.get(), &Talk2WatchInterface::uuidRegistrationSuccess, this,
            &Service::onT2wUuidRegistrationSuccess);
    connect(talk2Watch.get(), &Talk2WatchInterface::uuidDeregistrationSuccess, this,
            &Service::onT2wUuidDeregistrationSuccess);
    connect(talk2Watch.get(), &Talk2WatchInterface::appStarted, this, &Service::onAppStarted);
    connect(talk2Watch.get(), &Talk2WatchInterface::appMessageReceived, this, &Service::onAppMessageReceived);
    connect(talk2Watch.get(), &Talk2WatchInterface::watchBatteryReported, this, &Service::onWatchBatteryReported);
    connect(headlessCommunication.get(), &HeadlessCommunication::receivedData, this, &Service::onUdpDataReceived);

    for (QTimer *timer : {delayTimer, settingsUpdatedDelayTimer, vipMessageReceivedResetTimer, batteryReportTimer})
        timer->setSingleShot(true);
    connect(batteryReportTimer, &QTimer::timeout, this, [this] {
        if (pendingBatteryReport)
            applyWatchBattery(*std::exchange(pendingBatteryReport, std::nullopt));
    });
    // A coarse timer may fire up to 5 % (15 ms) early or late; the watch's
    // state message should leave 300 ms after the change, not about then.
    delayTimer->setTimerType(Qt::PreciseTimer);
    connect(delayTimer, &QTimer::timeout, this, &Service::onDelayTimeout);
    connect(settingsUpdatedDelayTimer, &QTimer::timeout, this, &Service::onSettingsUpdatedDelayTimeout);
    connect(vipMessageReceivedResetTimer, &QTimer::timeout, this, &Service::onVipMessageReceivedResetTimeout);

    settingsWatcher->addPath(settings->fileName());
    connect(settingsWatcher, &FileWatcher::fileChanged, this, &Service::settingsChanged);

    if (settings->value(QStringLiteral("vipModeOn")).toBool())
        connect(messageService, &MessageService::messageUpdated, this, &Service::onMessageUpdated,
                Qt::UniqueConnection);
    connect(talk2Watch.get(), &Talk2WatchInterface::receivedData, this, &Service::onT2wReceivedData);

    onCalendarSubjectChanged();
    sendToUI();

    QMetaObject::invokeMethod(this, &Service::clean, Qt::QueuedConnection);
    qCDebug(lcService) << "Headless finished initializing";
}

bool Service::isListening() const
{
    return headlessCommunication->localPort() != 0 && talk2Watch->replyPort() != 0;
}

Service::~Service()
{
    qCDebug(lcService) << "Headless is saving before shutting down";
    saveAccountTable();
    settings->setValue(QStringLiteral("lastTimeHeadlessStopped"), QDateTime::currentDateTime());
    settings->setValue(QStringLiteral("hubAccounts"), hubAccounts);
    settings->setValue(QStringLiteral("uuidInUse"), uuidInUse);
}

void Service::clean()
{
    qCDebug(lcService) << "Service::clean()";
    // Message keys are 64-bit; an element that is no whole number is no key.
    QVariantList vipList;
    for (const QVariant &element : listOrEmpty(settings->value(QStringLiteral("vipList"), QString()))) {
        if (const auto key = wholeNumber(element))
            vipList.append(*key);
        else
            qCInfo(lcService) << "Dropping a VIP list entry that is no whole number:" << element;
    }
    settings->setValue(QStringLiteral("vipList"), vipList);
}

void Service::loadAccountTable()
{
    const JsonFile::LoadResult loaded = JsonFile::load(kAccountsFile);
    const bool isTable = loaded.status == JsonFile::Status::Ok
                         && (loaded.value.typeId() == QMetaType::QVariantMap || loaded.value.isNull());
    if (!isTable && loaded.status != JsonFile::Status::Missing) {
        // The table is rewritten at shut-down; keep what could not be read.
        qCWarning(lcService).noquote() << "The account table" << kAccountsFile << "cannot be read ("
                                           + (loaded.error.isEmpty() ? QStringLiteral("not a JSON object")
                                                                     : loaded.error)
                                           + "); starting with an empty table";
        JsonFile::keepAside(kAccountsFile);
    }
    accountMap = isTable ? loaded.value.toMap() : QVariantMap();
    // A name the PPS text cannot hold would stop every report of the table.
    accountMap.removeIf([](const auto &it) {
        if (PpsCodec::isWritableName(it.key()))
            return false;
        qCInfo(lcService) << "Dropping the saved account" << it.key() << "whose name the account table cannot hold";
        return true;
    });
    accountOrder = accountMap.keys();
    while (accountOrder.size() > kMaxShownAccounts)
        accountOrder.removeLast();
    accountRecency = accountMap.keys();
}

void Service::saveAccountTable()
{
    JsonFile::save(kAccountsFile, accountMap);
}

void Service::noteRestart()
{
    const QString key = QStringLiteral("lastTimeHeadlessStopped");
    if (!settings->contains(key))
        return;
    const QDateTime stopped =
        settings->value(key, QDateTime::currentDateTime().addYears(-1)).toDateTime();
    if (!stopped.isValid())
        return;
    const qint64 seconds = stopped.secsTo(QDateTime::currentDateTime());
    // The saved table is kept either way: each account is corrected by its
    // next hub update, and a stale count beats an empty watchface.
    if (seconds > kRestartNoticeSeconds)
        qCInfo(lcService).noquote() << "Restarted after" << seconds
                                    << "s; the saved unread counts may be outdated until each account reports again";
    else
        qCDebug(lcService) << "Restarted after" << seconds << "s";
}

void Service::openNotifybarPps()
{
    notifybarPps = new NotificationBar(config.ppsPath(QStringLiteral("services/pim/notifybar")) + QStringLiteral("?wait,delta"),
                                       platformBackendFromText(config.platform), this);
    connect(notifybarPps, &NotificationBar::readyRead, this, &Service::onNotifybarPpsReadyRead);
    // Without a source now, the object is still opened once it appears.
    if (!notifybarPps->open())
        qCWarning(lcService).nospace() << "Could not connect to NOTIFYBAR PPS object: " << notifybarPps->error()
                                       << " " << notifybarPps->errorString();
}
