#pragma once

#include "devicestate.h"

#include <QObject>

// The phone's battery level in percent.
class BatteryInfo : public QObject
{
    Q_OBJECT
public:
    explicit BatteryInfo(QObject *parent = nullptr);

    int level() const { return m_level; }
    BatteryChargingState::Type chargingState() const { return m_chargingState; }

    // Called by the backend (and by tests) with every report of the device.
    void report(int level, BatteryChargingState::Type state);

signals:
    void levelChanged(int level, BatteryChargingState::Type state);

private:
    int m_level = 100;
    BatteryChargingState::Type m_chargingState = BatteryChargingState::Unknown;
};
