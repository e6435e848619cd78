// The delayed send of the state message and the vibration decision: the
// slots of this message are compared with those of the previous one.

#include "service.h"

#include "common/logging.h"
#include "common/variants.h"
#include "platform/homescreen.h"
#include "settings/settings.h"


namespace {
// Account, calendar and VIP slots take part in the comparison; weather
// slots (below 20) and empty slots do not.
bool isComparedItem(const QString &iconNumber)
{
    const int number = iconNumber.toInt();
    return number > 19 && number != 31;
}


// Whether a slot shown before asks for a vibration now.
bool slotAsksForVibration(const QString &vibrateOn, const QString &oldText, const QString &newText)
{
    const QStringList oldSplat = oldText.split(QLatin1Char(' '));
    const QStringList thisSplat = newText.split(QLatin1Char(' '));
    const bool marked = thisSplat.last() == QLatin1String("*");
    qCDebug(lcService) << "oldSplat:" << oldSplat << "thisSplat:" << thisSplat;
    qCDebug(lcService) << "vibrateOnUnreadDropDown:" << vibrateOn << "(thisSplat.last() == \"*\"):" << marked;
    if (vibrateOn == QLatin1String("all"))
        return marked;
    if (vibrateOn == QLatin1String("first"))
        return oldSplat.first().toDouble() < thisSplat.first().toDouble() && marked;
    return false;
}

} // namespace

void Service::onDelayTimeout()
{
    qCDebug(lcService) << "Old splatController:" << splatController;
    const QMap<QString, QVariant> oldSplatController = splatController;
    splatController.clear();
    const QString vibrateOn =
        settings->value(QStringLiteral("vibrateOnUnreadDropDown"), QStringLiteral("first")).toString();
    bool vibrate = false;
    QString thisAccount;

    for (auto it = slotValues.cbegin(); it != slotValues.cend(); ++it) {
        if (it.key().toInt() > 11) {
            thisAccount.clear();
            continue;
        }
        if (thisAccount.isEmpty()) {
            thisAccount = it.value().toString();
            continue;
        }
        const QString thisValue = it.value().toString();
        if (isComparedItem(thisAccount)) {
            qCDebug(lcService) << "thisAccount:" << thisAccount << "thisValue:" << thisValue;
            if (!oldSplatController.contains(thisAccount))
                vibrate = true; // newly shown
            else if (slotAsksForVibration(vibrateOn, oldSplatController.value(thisAccount).toString(), thisValue))
                vibrate = true;
            splatController.insert(thisAccount, thisValue);
        }
        thisAccount.clear();
    }

    if (vibrateOn == QLatin1String("disabled") || bedsideModeActive)
        vibrate = false;
    if (settings->value(QStringLiteral("disableVibeIfScreenIsOnDropDown"), false).toBool()
        && homeScreen->lockState() == DeviceLockState::Unlocked)
        vibrate = false;

    const bool silent = homeScreen->isBedsideModeActive() || !vibrate;
    appMessageValues.insert(QStringLiteral("12"),
                            silent ? 0 : truncatedToInt(settings->value(QStringLiteral("numberOfVibrationsDropDown"), 1).toDouble()));
    appMessageValues.insert(QStringLiteral("13"), batteryLevel);

    sendAppMessageToWatchface(appMessageValues);
    // The subject has left with this message; until now every rebuild kept it.
    if (appMessageValues.contains(QStringLiteral("14")))
        calendarSubjectChangedFlag = false;
}
