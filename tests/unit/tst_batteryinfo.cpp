// The phone's battery from /sys/class/power_supply-shaped folders: only a
// system battery is the phone's.

#include "platform/batteryinfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// One power supply: its type, scope (empty: none, as for most system
// batteries), capacity and status files.
void supply(const QTemporaryDir &root, const QString &name, const QString &type, const QString &scope, int capacity)
{
    // The supply's folder goes directly under the temporary root, so the root has the same shape
    // as /sys/class/power_supply with one sub-folder per supply.
    QDir(root.path()).mkpath(name);
    // QVERIFY inside this lambda returns only from the lambda on failure, so supply() carries on
    // and writes the remaining files even after one open fails.
    const auto write = [&](const char *file, const QString &text) {
        QFile f(root.filePath(name + "/" + file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Each value ends in a newline, as sysfs attribute files do.
        f.write(text.toLatin1() + "\n");
    };
    write("type", type);
    // An empty scope means no scope file at all, as most system batteries have.
    if (!scope.isEmpty())
        write("scope", scope);
    write("capacity", QString::number(capacity));
    write("status", "Discharging");
}
} // namespace

class TestBatteryInfo : public QObject
{
    Q_OBJECT
private slots:
    void systemBatteryOnly_data()
    {
        // Each entry is split on ':', so an empty scope shows as two colons: "BAT0:Battery::57"
        // gives name BAT0, type Battery, no scope and capacity 57.
        QTest::addColumn<QStringList>("supplies"); // name:type:scope:capacity
        QTest::addColumn<int>("level");
        QTest::newRow("system battery") << QStringList{"BAT0:Battery::57"} << 57;
        QTest::newRow("system battery that says so") << QStringList{"BAT1:Battery:System:61"} << 61;
        // A wireless mouse sorts before the laptop's battery.
        QTest::newRow("peripheral and system battery")
            << QStringList{"BAT0:Battery::57", "hidpp_battery_0:Battery:Device:35"} << 57;
        // The peripheral's name sorts before BAT0, yet 58 is expected, so picking the first folder
        // by name is not enough.
        QTest::newRow("peripheral first by name")
            << QStringList{"AAA_mouse:Battery:Device:35", "BAT0:Battery::58"} << 58;
        // With no system battery, both this row and the next expect a level of 100.
        QTest::newRow("peripheral only") << QStringList{"hidpp_battery_0:Battery:Device:35"} << 100;
        QTest::newRow("mains only") << QStringList{"AC:Mains::0"} << 100;
    }
    void systemBatteryOnly()
    {
        QFETCH(QStringList, supplies);
        QFETCH(int, level);
        QTemporaryDir root;
        for (const QString &s : supplies) {
            const QStringList f = s.split(':');
            supply(root, f.at(0), f.at(1), f.at(2), f.at(3).toInt());
        }
        // The root path stands in for the power supply folder, with the Pps backend and no parent.
        BatteryInfo battery(nullptr, QString(), root.path(), PlatformBackend::Pps);
        QCOMPARE(battery.level(), level);
    }
};

QTEST_GUILESS_MAIN(TestBatteryInfo)
#include "tst_batteryinfo.moc"
