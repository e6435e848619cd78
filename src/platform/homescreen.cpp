#include "homescreen.h"

HomeScreen::HomeScreen(QObject *parent)
    : QObject(parent)
{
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
