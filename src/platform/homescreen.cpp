#include "homescreen.h"

#include "common/logging.h"
#include "ppsobject.h"

HomeScreen::HomeScreen(QObject *parent, const QString &ppsPath)
    : QObject(parent)
{
    if (ppsPath.isEmpty())
        return;
    m_pps = new PpsObject(ppsPath, this);
    connect(m_pps, &PpsObject::readyRead, this, &HomeScreen::onPpsReadyRead);
    if (!m_pps->open()) {
        qCInfo(lcPlatform).noquote() << "No home screen state at" << ppsPath << "- assuming no bedside mode";
        delete m_pps;
        m_pps = nullptr;
        return;
    }
    // Start from the state as it is now, not only from later changes.
    onPpsReadyRead();
}

void HomeScreen::onPpsReadyRead()
{
    bool ok = false;
    const QVariantMap object = PpsObject::decode(m_pps->read(&ok), &ok).value(QStringLiteral("@homescreen")).toMap();
    if (!ok) {
        qCInfo(lcPlatform) << "Ignoring a home screen state that is not valid PPS text";
        return;
    }
    const QVariant bedside = object.value(QStringLiteral("bedsideModeActive"));
    if (bedside.typeId() == QMetaType::Bool)
        setBedsideModeActive(bedside.toBool());
    const QVariant lock = object.value(QStringLiteral("lockState"));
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
    emit bedsideModeActiveChanged(active);
}

void HomeScreen::setLockState(DeviceLockState::Type state)
{
    if (state == m_lockState)
        return;
    m_lockState = state;
    emit lockStateChanged(state);
}
