/*
 * Reads the battery summary that UPower publishes for its display device on the system bus and
 * keeps it current. start resolves the device path through GetDisplayDevice, reads every Device
 * property once, subscribes to PropertiesChanged and feeds that first snapshot to take.
 * onPropertiesChanged later feeds each change to the same take. take is the only place that
 * updates the cached level, state and presence, and it emits changed only when one of them moved
 * while a battery is present.
 */
#include "upowerbattery.h"

#include "buscalls.h"
#include "common/logging.h"
#include "platform/platformbackend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>

#include <cmath>

namespace {
const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kDevice = QStringLiteral("org.freedesktop.UPower.Device");
const QString kDisplayDevice = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
} // namespace

UPowerBattery::UPowerBattery(QObject *parent)
    : QObject(parent)
{
}

// Any value outside 1 to 6, including 0, falls to Unknown.
BatteryChargingState::Type UPowerBattery::chargingStateOf(uint upowerState)
{
    switch (upowerState) {
    case 1: return BatteryChargingState::Charging;    // charging
    case 2:                                           // discharging
    case 3:                                           // empty
    case 6: return BatteryChargingState::Discharging; // pending discharge
    case 4: return BatteryChargingState::Full;        // fully charged
    case 5: return BatteryChargingState::NotCharging; // pending charge: plugged in, held back
    default: return BatteryChargingState::Unknown;
    }
}

bool UPowerBattery::isServed()
{
    return busCanServe(QDBusConnection::systemBus(), kUPower);
}

UPowerBattery::Answer UPowerBattery::start()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!isServed())
        return Answer::NoUPower;
    // The call starts UPower when it is only activatable.
    const QDBusMessage reply = BusCalls::call(bus, kUPower, kUPowerPath, kUPower, QStringLiteral("GetDisplayDevice"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Answer::NoUPower;
    const QString path = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                             ? reply.arguments().first().value<QDBusObjectPath>().path()
                             : QString();
    // An empty object path from the reply falls back to the fixed display device path.
    m_path = path.isEmpty() ? kDisplayDevice : path;
    const QVariantMap properties = BusCalls::allProperties(bus, kUPower, m_path, kDevice);
    if (properties.isEmpty())
        return Answer::NoUPower;
    // Followed either way: a battery may still come (UPower at boot, a
    // laptop's battery put back in).
    BusCalls::watchProperties(bus, kUPower, m_path, this);
    take(properties);
    // Battery only when IsPresent came back true; a snapshot without IsPresent leaves m_present
    // false and gives NoBattery.
    return m_present ? Answer::Battery : Answer::NoBattery;
}

// Takes IsPresent, Percentage and State where given; reports a change only
// while a battery is present.
void UPowerBattery::take(const QVariantMap &properties)
{
    int level = m_level;
    BatteryChargingState::Type charging = m_state;
    const bool wasPresent = m_present;
    if (properties.contains(QStringLiteral("IsPresent")))
        m_present = properties.value(QStringLiteral("IsPresent")).toBool();
    if (properties.contains(QStringLiteral("Percentage"))) {
        bool ok = false;
        const double value = properties.value(QStringLiteral("Percentage")).toDouble(&ok);
        if (ok && std::isfinite(value)) {
            // Clamped to 0..100, then rounded half away from zero: 87.5 gives 88 and 104.2 gives
            // 100. A NaN or infinite value keeps the previous level.
            level = int(std::lround(qBound(0.0, value, 100.0)));
        } else {
            qCInfo(lcPlatform) << "Ignoring a UPower battery percentage of" << properties.value(QStringLiteral("Percentage"));
        }
    }
    if (properties.contains(QStringLiteral("State")))
        charging = chargingStateOf(properties.value(QStringLiteral("State")).toUInt());
    // Presence counts as a change, so a battery that reappears reports its values even when they
    // equal the cached ones; one that disappears stays silent, because m_present is then false.
    const bool differs = level != m_level || charging != m_state || m_present != wasPresent;
    m_level = level;
    m_state = charging;
    if (differs && m_present)
        emit changed(level, charging);
}

void UPowerBattery::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                        const QStringList &invalidated)
{
    if (interface != kDevice)
        return;
    QVariantMap properties = changed;
    // A property sent without its value is read afresh.
    for (const QString &name : {QStringLiteral("IsPresent"), QStringLiteral("Percentage"), QStringLiteral("State")}) {
        if (invalidated.contains(name))
            properties.insert(name, BusCalls::property(QDBusConnection::systemBus(), kUPower, m_path, kDevice, name));
    }
    take(properties);
}
