#pragma once

#include "platform/devicestate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The battery as UPower sums it up in its display device, on the system
// bus: Percentage and State, then every PropertiesChanged.
class UPowerBattery : public QObject
{
    Q_OBJECT
public:
    explicit UPowerBattery(QObject *parent = nullptr);

    enum class Answer {
        NoUPower,  // UPower is not on the system bus and cannot be started
        NoBattery, // UPower answered: no system battery (a desktop machine)
        Battery,   // the display device is a present battery; followed from now on
    };
    // Asks UPower, starting it when the bus can.
    Answer start();
    // Whether the system bus has UPower or can start it.
    static bool isServed();
    // The display device's level; meaningful while a battery is present.
    int level() const { return m_level; }
    bool isPresent() const { return m_present; }
    BatteryChargingState::Type chargingState() const { return m_state; }

    // UPower's device states in our terms.
    static BatteryChargingState::Type chargingStateOf(uint upowerState);

signals:
    // When the level or the charging state changed.
    void changed(int level, BatteryChargingState::Type state);

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void take(const QVariantMap &properties);

    QString m_path;
    int m_level = 100;
    BatteryChargingState::Type m_state = BatteryChargingState::Unknown;
    bool m_present = false;
};
