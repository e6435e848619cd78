// Control of the link to the bridge application: authorization, watchface
// registration, the watchface start, and the bridge's plain one-word replies.

#include "service.h"

#include "common/logging.h"
#include "settings/settings.h"
#include "talk2watch/talk2watchinterface.h"
#include "uilink/headlesscommunication.h"

#include <QCoreApplication>

namespace {
const QString kAppDescription = QStringLiteral("Glimmora Watchface Companion App");
const QString kFailedToast = QStringLiteral("toast$$Action Failed");
} // namespace

void Service::sendAppMessageToWatchface(const QHash<QString, QVariant> &values)
{
    if (!uuidInUse.isEmpty()) {
        talk2Watch->sendAppMessage(uuidInUse, values);
        return;
    }
    qCDebug(lcService) << "Something's wrong, no uuid is set";
    for (const QString &variant : all_uuids)
        talk2Watch->sendAppMessage(watchfaceUuidBase() + variant, values);
}

void Service::closePlainReplyPath()
{
    if (plainReplyPathClosed)
        return;
    plainReplyPathClosed = true;
    disconnect(talk2Watch.get(), &Talk2WatchInterface::receivedData, this, &Service::onT2wReceivedData);
}

void Service::registerWatchfaces()
{
    headlessCommunication->sendMessage(QStringLiteral("toast$$Connected to ") + talk2Watch->linkName());
    for (const QString &variant : all_uuids)
        talk2Watch->registerAppMessageListener(watchfaceUuidBase() + variant);
}

void Service::refreshWatchface()
{
    setWristShakeEnabled(settings->value(QStringLiteral("wristShakeEnabledDropDown"), true).toBool());
    onCalendarSubjectChanged();
    sendToUI();
}

void Service::authorizeWithT2w()
{
    qCDebug(lcService) << "Service::authorizeWithT2w()";
    // The app key is the first variant's UUID.
    talk2Watch->setAppValues(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
                             watchfaceUuidBase() + all_uuids.first(), QStringLiteral("UDP"),
                             QString::number(Talk2WatchInterface::kReplyPort), kAppDescription);
    talk2Watch->sendAppAuthorizationRequest();
}

void Service::onT2wAuthSuccess()
{
    qCDebug(lcService) << "Service::onT2wAuthSuccess()";
    closePlainReplyPath();
    registerWatchfaces();
}

void Service::onT2wAuthError(QString error)
{
    qCDebug(lcService) << "Service::onT2wAuthError()" << error;
    closePlainReplyPath();
    headlessCommunication->sendMessage(kFailedToast);
}

void Service::onT2wUuidRegistrationSuccess(QString uuid)
{
    qCDebug(lcService) << "Service::onT2wUuidRegistrationSuccess()" << uuid;
    closePlainReplyPath();
}

void Service::onT2wUuidDeregistrationSuccess(QString uuid)
{
    qCDebug(lcService) << "Service::onT2wUuidDeregistrationSuccess()" << uuid;
    closePlainReplyPath();
}

bool Service::isAcceptedWatchfaceUuid(const QString &uuid, const char *where)
{
    // The empty UUID stands for "every variant"; anything else must be ours,
    // or one datagram from any local account could cut the watch off.
    if (uuid.isEmpty() || WatchfaceUuid::isOurs(uuid))
        return true;
    qCInfo(lcService).noquote() << "Ignoring" << where << "for" << QString(uuid.left(64)).replace(QChar(0), u'?')
                                << (uuid.size() > 64 ? QStringLiteral("(cut, %1 characters)").arg(uuid.size()) : QString())
                                << "- not a UUID of this build's watchface";
    return false;
}

void Service::onAppStarted(QString uuid)
{
    qCDebug(lcService) << "Service::onAppStarted()" << uuid.left(64);
    if (!isAcceptedWatchfaceUuid(uuid, "an app start"))
        return;
    closePlainReplyPath();
    uuidInUse = uuid;
    settings->setValue(QStringLiteral("uuidInUse"), uuidInUse);
    refreshWatchface();
}

void Service::onT2wReceivedData(QString data)
{
    qCDebug(lcService) << "Service::onT2wReceivedData()" << data;
    if (data == QLatin1String("AUTH_SUCCESS"))
        registerWatchfaces();
    else if (data == QLatin1String("AUTH_KEY_MISMATCH"))
        headlessCommunication->sendMessage(kFailedToast);
    else if (data == QLatin1String("APP_STARTED"))
        refreshWatchface();
}
