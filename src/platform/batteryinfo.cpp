#include "batteryinfo.h"

BatteryInfo::BatteryInfo(QObject *parent)
    : QObject(parent)
{
}

void BatteryInfo::report(int level, BatteryChargingState::Type state)
{
    m_level = level;
    m_chargingState = state;
    emit levelChanged(level, state);
}
