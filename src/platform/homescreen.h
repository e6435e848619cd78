#pragma once

#include "devicestate.h"

#include <QObject>

// Bedside mode and lock state of the device.
class HomeScreen : public QObject
{
    Q_OBJECT
public:
    explicit HomeScreen(QObject *parent = nullptr);

    bool isBedsideModeActive() const { return m_bedsideModeActive; }
    DeviceLockState::Type lockState() const { return m_lockState; }

    // Called by the backend (and by tests) when the device reports a state.
    void setBedsideModeActive(bool active);
    void setLockState(DeviceLockState::Type state);

signals:
    void bedsideModeActiveChanged(const bool &active);
    void lockStateChanged(DeviceLockState::Type state);

private:
    bool m_bedsideModeActive = false;
    DeviceLockState::Type m_lockState = DeviceLockState::Unknown;
};
