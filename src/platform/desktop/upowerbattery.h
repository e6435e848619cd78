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

    // False when UPower is missing or reports no battery present.
    bool start();
    int level() const { return m_level; }
    BatteryChargingState::Type chargingState() const { return m_state; }

    // UPower's device states in our terms.
    static BatteryChargingState::Type chargingStateOf(uint upowerState);

signals:
    // When the level or the charging state changed.
    void changed(int level, BatteryChargingState::Type state);

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    bool take(const QVariantMap &properties);

    QString m_path;
    int m_level = 100;
    BatteryChargingState::Type m_state = BatteryChargingState::Unknown;
};
