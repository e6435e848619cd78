#pragma once

#include "devicestate.h"
#include "platformbackend.h"

#include <QObject>
#include <QString>

class DoNotDisturb;
class NotificationBanners;
class LogindSession;
class PpsObject;
class ScreenSaver;

// Bedside mode and lock state of the device. From the PPS object
// "system/homescreen" ("bedsideModeActive" b, "lockState" n) when it
// exists; else, on a Linux desktop or phone, the lock state from the logind
// session's LockedHint (or the session's screen saver) and the bedside mode
// from the notification server's do-not-disturb state. A PPS object that
// appears later takes over. Without any lock-state source the device counts
// as unlocked; without a do-not-disturb state, bedside mode is off.
class HomeScreen : public QObject
{
    Q_OBJECT
public:
    explicit HomeScreen(QObject *parent = nullptr, const QString &ppsPath = QString(),
                        PlatformBackend backend = PlatformBackend::Pps);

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
    void onPpsOpened();
    void startDesktop();
    void stopDesktop();
    void setLocked(bool locked);
    bool doNotDisturb() const;
    void followDoNotDisturb();

    PpsObject *m_pps = nullptr;
    LogindSession *m_session = nullptr;
    ScreenSaver *m_screenSaver = nullptr;
    DoNotDisturb *m_doNotDisturb = nullptr;
    NotificationBanners *m_banners = nullptr;
    bool m_bedsideModeActive = false;
    DeviceLockState::Type m_lockState = DeviceLockState::Unknown;
};
