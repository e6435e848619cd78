#pragma once

#include <QString>

// This build's watchface: every variant's UUID is the base (31 lower-case
// hexadecimal digits, fixed at build time) followed by one more digit.
inline QString watchfaceUuidBase()
{
    return QStringLiteral(GLIMMORA_WATCHFACE_UUID_BASE);
}

namespace WatchfaceUuid {

// A UUID as peers write it (with or without hyphens, any case) in the form
// the service keeps: 32 lower-case digits, no hyphens.
inline QString normalized(const QString &uuid)
{
    return uuid.toLower().remove(QLatin1Char('-'));
}

// Whether a peer's UUID names one of this build's watchface variants.
inline bool isOurs(const QString &uuid)
{
    const QString plain = normalized(uuid);
    if (plain.size() != 32 || !plain.startsWith(watchfaceUuidBase()))
        return false;
    const QChar last = plain.back();
    return (last >= QLatin1Char('0') && last <= QLatin1Char('9')) || (last >= QLatin1Char('a') && last <= QLatin1Char('f'));
}

} // namespace WatchfaceUuid
