// Control of the link to the bridge application: authorization, watchface
// registration, the watchface start.

#include "service.h"

#include "common/logging.h"
#include "talk2watch/talk2watchinterface.h"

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

void Service::authorizeWithT2w()
{
    qCDebug(lcService) << "Service::authorizeWithT2w()";
}

void Service::onT2wReceivedData(QString data)
{
    qCDebug(lcService) << "Service::onT2wReceivedData()" << data;
}

void Service::onT2wAuthSuccess()
{
    qCDebug(lcService) << "Service::onT2wAuthSuccess()";
}

void Service::onT2wAuthError(QString error)
{
    qCDebug(lcService) << "Service::onT2wAuthError()" << error;
}

void Service::onT2wUuidRegistrationSuccess(QString uuid)
{
    qCDebug(lcService) << "Service::onT2wUuidRegistrationSuccess()" << uuid;
}

void Service::onT2wUuidDeregistrationSuccess(QString uuid)
{
    qCDebug(lcService) << "Service::onT2wUuidDeregistrationSuccess()" << uuid;
}

void Service::onAppStarted(QString uuid)
{
    qCDebug(lcService) << "Service::onAppStarted()" << uuid;
}
