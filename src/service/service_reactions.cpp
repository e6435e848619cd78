// Reactions to settings changes and to the device's state.

#include "service.h"

#include "common/logging.h"
#include "platform/homescreen.h"
#include "platform/notification.h"
#include "settings/settings.h"
#include "sources/gps.h"

#include <QTimer>

void Service::settingsChanged(QString)
{
    qCDebug(lcService) << "Service::settingsChanged()";
    // The store follows the file through a watcher of its own, whose report
    // may come after ours: read the file now so that what follows sees it.
    settings->sync();
    settingsUpdatedDelayTimer->start(1000);
    if (settings->value(QStringLiteral("vipModeOn"), false).toBool()) {
        connect(messageService, &MessageService::messageUpdated, this, &Service::onMessageUpdated,
                Qt::UniqueConnection);
    } else {
        disconnect(messageService, &MessageService::messageUpdated, this, &Service::onMessageUpdated);
        vipMessageReceived = false;
    }
}

void Service::onSettingsUpdatedDelayTimeout()
{
    gps->useGps = settings->value(QStringLiteral("gpsOrPlaceDropDown"), QStringLiteral("GPS")).toString()
                  == QLatin1String("GPS");
    sendToUI();
}

void Service::onBedsideModeActiveChanged(bool newValue)
{
    qCDebug(lcService) << "Service::onBedsideModeActiveChanged()" << newValue;
    bedsideModeActive = newValue;
}

void Service::onLockStateChanged(DeviceLockState::Type type)
{
    if (type != DeviceLockState::Unlocked)
        return;
    vipMessageReceived = false;
    sendToUI();
}

void Service::onLevelChanged(int level, BatteryChargingState::Type)
{
    batteryLevel = level;
    sendToUI();
}

void Service::setWristShakeEnabled(const bool &enabled)
{
    QHash<QString, QVariant> values;
    values.insert(QStringLiteral("16"), enabled ? 1 : 0);
    sendAppMessageToWatchface(values);
}

void Service::clearNotifications()
{
    Notification::clearEffectsForAll();
    Notification::deleteAllFromInbox();
}
