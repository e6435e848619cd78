// Account names from hub icons, and the watchface icon number of each name.

#include "service.h"

QString Service::getAccountNameFromIcon(const QString &, const QString &accountName)
{
    return accountName;
}

int Service::getAccountKey(const QString &)
{
    return 31;
}
