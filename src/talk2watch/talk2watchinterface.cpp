#include "talk2watchinterface.h"

Talk2WatchInterface::Talk2WatchInterface(QObject *)
    : QObject(nullptr)
{
}

void Talk2WatchInterface::sendAppMessage(const QString &, const QHash<QString, QVariant> &)
{
}

void Talk2WatchInterface::registerAppMessageListener(const QString &)
{
}

void Talk2WatchInterface::deregisterAppMessageListener(const QString &)
{
}

void Talk2WatchInterface::sendAppLaunchRequest(const QString &)
{
}
