#pragma once

#include "devicestate.h"

#include <QObject>
#include <QString>

class PpsObject;
class QTimer;

// The phone's battery level in percent: from the PPS object
// "system/battery" ("level" n, "chargingState" text) when it exists, else
// polled from the first battery under /sys/class/power_supply. Without
// either the level stays at 100.
class BatteryInfo : public QObject
{
    Q_OBJECT
public:
    explicit BatteryInfo(QObject *parent = nullptr, const QString &ppsPath = QString(),
                         const QString &powerSupplyRoot = QString());

    int level() const { return m_level; }
    BatteryChargingState::Type chargingState() const { return m_chargingState; }

    // One report of the device; emits levelChanged every time.
    void report(int level, BatteryChargingState::Type state);

    static BatteryChargingState::Type chargingStateFromText(const QString &text);

signals:
    void levelChanged(int level, BatteryChargingState::Type state);

private:
    void onPpsReadyRead();
    void pollPowerSupply();
    bool readPowerSupply(int *level, BatteryChargingState::Type *state) const;

    PpsObject *m_pps = nullptr;
    QTimer *m_poll = nullptr;
    QString m_powerSupplyRoot;
    int m_level = 100;
    BatteryChargingState::Type m_chargingState = BatteryChargingState::Unknown;
};
