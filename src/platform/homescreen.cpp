/*
 * Decides where bedside mode and the lock state come from and keeps one cached copy of each.
 * Unless the backend is Desktop, the PPS object is tried first; when it opens, its current content
 * is read and no desktop source starts. Otherwise the object is awaited and, unless the backend is
 * Pps, desktop sources start: the logind session or else the screen saver for the lock, plus a
 * do-not-disturb reader and GNOME's banner setting for bedside mode. A PPS object opening later
 * makes stopDesktop delete them all. Every source ends in setLockState or setBedsideModeActive,
 * which emit only on change.
 */
#include "homescreen.h"

#include "common/logging.h"
#include "desktop/donotdisturb.h"
#include "desktop/logindsession.h"
#include "desktop/notificationbanners.h"
#include "desktop/screensaver.h"
#include "pps/ppsobject.h"

HomeScreen::HomeScreen(QObject *parent, const QString &ppsPath, PlatformBackend backend)
    : QObject(parent)
{
    if (!ppsPath.isEmpty() && backend != PlatformBackend::Desktop) {
        m_pps = new PpsObject(ppsPath, this);
        connect(m_pps, &PpsObject::readyRead, this, &HomeScreen::onPpsReadyRead);
        connect(m_pps, &PpsObject::opened, this, &HomeScreen::onPpsOpened);
        if (m_pps->open()) {
            qCInfo(lcPlatform) << "Lock state and bedside mode: from the home screen's PPS object";
            // Start from the state as it is now, not only from later changes.
            onPpsReadyRead();
            return;
        }
        m_pps->openWhenCreated();
    }
    if (backend != PlatformBackend::Pps)
        startDesktop();
    // Nothing would ever report an unlock, and the VIP slot waits for one.
    if (!m_session && !(m_screenSaver && !m_screenSaver->serviceName().isEmpty())) {
        m_lockState = DeviceLockState::Unlocked;
        qCInfo(lcPlatform) << "Lock state: no source yet; the device counts as unlocked";
    }
}

void HomeScreen::startDesktop()
{
    m_session = new LogindSession(this);
    if (m_session->start()) {
        m_lockState = m_session->isLocked() ? DeviceLockState::ScreenLocked : DeviceLockState::Unlocked;
        connect(m_session, &LogindSession::lockedChanged, this, &HomeScreen::setLocked);
        qCInfo(lcPlatform).noquote() << "Lock state: from the logind session" << m_session->sessionPath();
    } else {
        // The failed session is discarded so that m_session stays null, which the constructor's
        // fallback test relies on.
        delete m_session;
        m_session = nullptr;
        // Also followed when it starts only later.
        m_screenSaver = new ScreenSaver(this);
        connect(m_screenSaver, &ScreenSaver::activeChanged, this, &HomeScreen::setLocked);
        // The signal is connected before start, so a screen saver that appears after a failed
        // start still drives the lock state.
        if (m_screenSaver->start()) {
            m_lockState = m_screenSaver->isActive() ? DeviceLockState::ScreenLocked : DeviceLockState::Unlocked;
            qCInfo(lcPlatform).noquote() << "Lock state: from the screen saver" << m_screenSaver->serviceName();
        }
    }
    // Either source turns bedside mode on: the server's Inhibited (KDE) or
    // GNOME's and Phosh's banner setting.
    m_doNotDisturb = new DoNotDisturb(this);
    connect(m_doNotDisturb, &DoNotDisturb::stateChanged, this, &HomeScreen::followDoNotDisturb);
    if (m_doNotDisturb->start())
        qCInfo(lcPlatform) << "Bedside mode: from the notification server's do-not-disturb state";
    else
        qCInfo(lcPlatform) << "Bedside mode: the notification server shows no do-not-disturb state";
    m_banners = new NotificationBanners(this);
    connect(m_banners, &NotificationBanners::doNotDisturbChanged, this, &HomeScreen::followDoNotDisturb);
    if (m_banners->start()) {
        qCInfo(lcPlatform) << "Bedside mode: from GNOME's notification banners setting (GSettings)";
    } else {
        qCInfo(lcPlatform) << "Bedside mode: no GSettings schema org.gnome.desktop.notifications; not read";
        delete m_banners;
        m_banners = nullptr;
    }
    // Set directly rather than through setBedsideModeActive, so startup emits no change signal.
    m_bedsideModeActive = doNotDisturb();
}

bool HomeScreen::doNotDisturb() const
{
    // Either source alone is enough; a source that was deleted or never created counts as off.
    return (m_doNotDisturb && m_doNotDisturb->isOn()) || (m_banners && m_banners->isDoNotDisturb());
}

void HomeScreen::followDoNotDisturb()
{
    setBedsideModeActive(doNotDisturb());
}

void HomeScreen::stopDesktop()
{
    delete m_session;
    m_session = nullptr;
    delete m_screenSaver;
    m_screenSaver = nullptr;
    delete m_doNotDisturb;
    m_doNotDisturb = nullptr;
    delete m_banners;
    m_banners = nullptr;
}

void HomeScreen::onPpsOpened()
{
    qCInfo(lcPlatform) << "Lock state and bedside mode: the home screen's PPS object appeared and takes over";
    // Neither cached value changes here; they change only when the PPS object supplies new ones.
    stopDesktop();
}

void HomeScreen::setLocked(bool locked)
{
    setLockState(locked ? DeviceLockState::ScreenLocked : DeviceLockState::Unlocked);
}

void HomeScreen::onPpsReadyRead()
{
    bool ok = false;
    // Only the @homescreen object of the decoded text is used; when it is missing the map is empty
    // and neither value changes.
    const QVariantMap object = PpsObject::decode(m_pps->read(&ok), &ok).value(QStringLiteral("@homescreen")).toMap();
    if (!ok) {
        qCInfo(lcPlatform) << "Ignoring a home screen state that is not valid PPS text";
        return;
    }
    const QVariant bedside = object.value(QStringLiteral("bedsideModeActive"));
    if (bedside.typeId() == QMetaType::Bool)
        setBedsideModeActive(bedside.toBool());
    const QVariant lock = object.value(QStringLiteral("lockState"));
    // Taken only as an integer from 0 to 3, so 2 becomes ScreenLocked; an absent key is skipped
    // without a log line.
    if (lock.typeId() == QMetaType::Int && lock.toInt() >= DeviceLockState::Unknown
        && lock.toInt() <= DeviceLockState::PasswordLocked)
        setLockState(DeviceLockState::Type(lock.toInt()));
    else if (lock.isValid())
        qCInfo(lcPlatform) << "Ignoring the lock state" << lock;
}

void HomeScreen::setBedsideModeActive(bool active)
{
    if (active == m_bedsideModeActive)
        return;
    m_bedsideModeActive = active;
    qCDebug(lcPlatform) << "Bedside mode is now" << (active ? "on" : "off");
    emit bedsideModeActiveChanged(active);
}

void HomeScreen::setLockState(DeviceLockState::Type state)
{
    if (state == m_lockState)
        return;
    m_lockState = state;
    qCDebug(lcPlatform) << "Lock state is now" << int(state);
    emit lockStateChanged(state);
}
