/*
 * Chooses the battery source in the constructor, trying the PPS object first, then UPower, then
 * polling the power-supply folder. The latest level and charging state are kept in m_level and
 * m_chargingState. Every source goes through report(), which stores the values and emits
 * levelChanged; polling calls it only on a change. A PPS object that opens later deletes the
 * UPower and poll sources, and a UPower that registers later replaces polling through a service
 * watcher.
 */
#include "batteryinfo.h"

#include "common/logging.h"
#include "desktop/upowerbattery.h"
#include "pps/ppsobject.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace {
// 60 000 ms: the power-supply folder is read once a minute.
constexpr int kPollMs = 60 * 1000;

// The first line of a sysfs-style file, read with a bounded size and trimmed; empty when the file
// cannot be opened.
QString readLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readLine(64)).trimmed();
}
} // namespace

BatteryInfo::BatteryInfo(QObject *parent, const QString &ppsPath, const QString &powerSupplyRoot,
                         PlatformBackend backend)
    : QObject(parent), m_powerSupplyRoot(powerSupplyRoot)
{
    // A Desktop backend skips PPS entirely. An object that does not exist yet is left to
    // openWhenCreated, and the later sources still start.
    if (!ppsPath.isEmpty() && backend != PlatformBackend::Desktop) {
        m_pps = new PpsObject(ppsPath, this);
        connect(m_pps, &PpsObject::readyRead, this, &BatteryInfo::onPpsReadyRead);
        connect(m_pps, &PpsObject::opened, this, &BatteryInfo::onPpsOpened);
        if (m_pps->open()) {
            qCInfo(lcPlatform) << "Battery: from the PPS object";
            // Reads the object's current contents now instead of waiting for a change.
            onPpsReadyRead();
            return;
        }
        m_pps->openWhenCreated();
    }
    // A Pps backend never asks UPower, so it goes straight to polling.
    if (backend != PlatformBackend::Pps) {
        if (startUPower())
            return;
        // Reached only when UPower is absent now; the watcher is set up even if polling then
        // succeeds.
        takeUPowerWhenItAppears();
    }
    if (startPolling())
        return;
    // m_level keeps its default of 100 and the state stays Unknown.
    qCInfo(lcPlatform) << "No battery level to read; reporting 100 %";
}

bool BatteryInfo::startUPower()
{
    m_upower = new UPowerBattery(this);
    const UPowerBattery::Answer answer = m_upower->start();
    // Only NoUPower falls through; deleting the object leaves m_upower null, which the watcher's
    // check relies on.
    if (answer == UPowerBattery::Answer::NoUPower) {
        delete m_upower;
        m_upower = nullptr;
        return false;
    }
    // UPower's word stands, also when it knows no system battery: a
    // peripheral's battery under /sys is then no fallback.
    connect(m_upower, &UPowerBattery::changed, this, &BatteryInfo::report);
    if (answer == UPowerBattery::Answer::Battery) {
        m_level = m_upower->level();
        m_chargingState = m_upower->chargingState();
        qCInfo(lcPlatform) << "Battery: from UPower's display device";
    } else {
        m_level = 100;
        m_chargingState = BatteryChargingState::Unknown;
        qCInfo(lcPlatform) << "Battery: UPower reports no system battery; reporting 100 % until it does";
    }
    return true;
}

// A UPower started after the service (by a later activation, or a slow
// boot) takes over from polling.
void BatteryInfo::takeUPowerWhenItAppears()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus no watcher is made, so a UPower that starts later is never noticed.
    if (!bus.isConnected())
        return;
    auto *watcher = new QDBusServiceWatcher(QStringLiteral("org.freedesktop.UPower"), bus,
                                            QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this, watcher] {
        // Ignored while the PPS object is open, when UPower already runs, or when UPower still
        // answers NoUPower; in these cases the watcher stays for the next registration.
        if ((m_pps && m_pps->isOpen()) || m_upower || !startUPower())
            return;
        watcher->deleteLater();
        // Polling stops; deleting a null m_poll does nothing.
        delete m_poll;
        m_poll = nullptr;
        // Announces the level startUPower just read, even when it matches the polled one.
        report(m_level, m_chargingState);
    });
}

bool BatteryInfo::startPolling()
{
    int level = 0;
    BatteryChargingState::Type state = BatteryChargingState::Unknown;
    // An empty root, or no readable system battery, means no timer is made.
    if (m_powerSupplyRoot.isEmpty() || !readPowerSupply(&level, &state))
        return false;
    m_level = level;
    m_chargingState = state;
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, &BatteryInfo::pollPowerSupply);
    m_poll->start(kPollMs);
    qCInfo(lcPlatform).noquote() << "Battery: polled from" << m_powerSupplyRoot;
    return true;
}

void BatteryInfo::onPpsOpened()
{
    qCInfo(lcPlatform) << "Battery: the PPS object appeared and takes over";
    // Deletes the other sources so that only the PPS object reports; the watcher stays, but its
    // lambda returns while the object is open.
    delete m_upower;
    m_upower = nullptr;
    delete m_poll;
    m_poll = nullptr;
}

void BatteryInfo::report(int level, BatteryChargingState::Type state)
{
    m_level = level;
    m_chargingState = state;
    emit levelChanged(level, state);
}

BatteryChargingState::Type BatteryInfo::chargingStateFromText(const QString &text)
{
    // Compared without regard to case, so "Not charging" from sysfs maps to NotCharging; any other
    // text is Unknown.
    const QString t = text.toLower();
    if (t == QLatin1String("charging"))
        return BatteryChargingState::Charging;
    if (t == QLatin1String("discharging"))
        return BatteryChargingState::Discharging;
    if (t == QLatin1String("full"))
        return BatteryChargingState::Full;
    if (t == QLatin1String("not charging") || t == QLatin1String("notcharging"))
        return BatteryChargingState::NotCharging;
    return BatteryChargingState::Unknown;
}

void BatteryInfo::onPpsReadyRead()
{
    bool ok = false;
    // A missing "@battery" section gives an empty map, so the level is invalid and the report is
    // dropped.
    const QVariantMap object = PpsObject::decode(m_pps->read(&ok), &ok).value(QStringLiteral("@battery")).toMap();
    const QVariant level = object.value(QStringLiteral("level"));
    // The level must be an Int from 0 to 100, e.g. 85; a value of another type, or 101, is
    // rejected.
    if (!ok || level.typeId() != QMetaType::Int || level.toInt() < 0 || level.toInt() > 100) {
        // Logged only when a level was present but unusable, or when the read failed; a report
        // with no level key is dropped quietly.
        if (object.contains(QStringLiteral("level")) || !ok)
            qCInfo(lcPlatform) << "Ignoring a battery report without a level from 0 to 100:" << level;
        return;
    }
    const QVariant state = object.value(QStringLiteral("chargingState"));
    // A report without chargingState keeps the previous state.
    report(level.toInt(), state.isValid() ? chargingStateFromText(state.toString()) : m_chargingState);
}

bool BatteryInfo::readPowerSupply(int *level, BatteryChargingState::Type *state) const
{
    const QDir root(m_powerSupplyRoot);
    // Entries are taken by name, so the first matching battery in alphabetical order wins, e.g.
    // BAT0 before BAT1.
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString dir = root.filePath(name);
        if (readLine(dir + QStringLiteral("/type")) != QLatin1String("Battery"))
            continue;
        // A wireless mouse's or headset's battery is no system battery.
        if (readLine(dir + QStringLiteral("/scope")) == QLatin1String("Device"))
            continue;
        bool ok = false;
        // A capacity that is not an integer skips this battery and moves on to the next one.
        const int capacity = readLine(dir + QStringLiteral("/capacity")).toInt(&ok);
        if (!ok)
            continue;
        *level = qBound(0, capacity, 100);
        *state = chargingStateFromText(readLine(dir + QStringLiteral("/status")));
        return true;
    }
    return false;
}

void BatteryInfo::pollPowerSupply()
{
    int level = 0;
    BatteryChargingState::Type state = BatteryChargingState::Unknown;
    // Reports only when the level or state changed; a failed read keeps the old values without a
    // report.
    if (readPowerSupply(&level, &state) && (level != m_level || state != m_chargingState))
        report(level, state);
}
