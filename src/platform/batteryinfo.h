#pragma once

#include "devicestate.h"
#include "platformbackend.h"

#include <QObject>
#include <QString>

class PpsObject;
class QTimer;
class UPowerBattery;

// The phone's battery level in percent: from the PPS object
// "system/battery" ("level" n, "chargingState" text) when it exists; else
// from UPower's display device on the system bus (started when only
// activatable); else polled from the first system battery under
// /sys/class/power_supply (a mouse's or a headset's, scope "Device", is
// not the phone's). When UPower answers that there is no battery, that
// stands: no polling. Without any source the level stays at 100. A PPS
// object or a UPower that appears later takes over.
class BatteryInfo : public QObject
{
    Q_OBJECT
public:
    explicit BatteryInfo(QObject *parent = nullptr, const QString &ppsPath = QString(),
                         const QString &powerSupplyRoot = QString(),
                         PlatformBackend backend = PlatformBackend::Pps);

    int level() const { return m_level; }
    BatteryChargingState::Type chargingState() const { return m_chargingState; }

    // One report of the device; emits levelChanged every time.
    void report(int level, BatteryChargingState::Type state);

    static BatteryChargingState::Type chargingStateFromText(const QString &text);

signals:
    void levelChanged(int level, BatteryChargingState::Type state);

private:
    void onPpsReadyRead();
    void onPpsOpened();
    bool startUPower();
    void takeUPowerWhenItAppears();
    bool startPolling();
    void pollPowerSupply();
    bool readPowerSupply(int *level, BatteryChargingState::Type *state) const;

    PpsObject *m_pps = nullptr;
    UPowerBattery *m_upower = nullptr;
    QTimer *m_poll = nullptr;
    QString m_powerSupplyRoot;
    int m_level = 100;
    BatteryChargingState::Type m_chargingState = BatteryChargingState::Unknown;
};
