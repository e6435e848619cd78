#pragma once

#include "devicestate.h"

#include <QObject>
#include <QString>

class PpsObject;

// Bedside mode and lock state of the device, read from the PPS object
// "system/homescreen" ("bedsideModeActive" b, "lockState" n). Without that
// object the state stays as set by hand (not in bedside mode, lock state
// unknown).
class HomeScreen : public QObject
{
    Q_OBJECT
public:
    explicit HomeScreen(QObject *parent = nullptr, const QString &ppsPath = QString());

    bool isBedsideModeActive() const { return m_bedsideModeActive; }
    DeviceLockState::Type lockState() const { return m_lockState; }

    // Each emits its signal when the value changes.
    void setBedsideModeActive(bool active);
    void setLockState(DeviceLockState::Type state);

signals:
    void bedsideModeActiveChanged(const bool &active);
    void lockStateChanged(DeviceLockState::Type state);

private:
    void onPpsReadyRead();

    PpsObject *m_pps = nullptr;
    bool m_bedsideModeActive = false;
    DeviceLockState::Type m_lockState = DeviceLockState::Unknown;
};
