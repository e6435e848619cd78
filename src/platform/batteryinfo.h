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
// from UPower's display device on the system bus; else polled from the
// first battery under /sys/class/power_supply. Without any of them the
// level stays at 100. A PPS object that appears later takes over.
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
