#pragma once

// A Linux desktop's D-Bus services for tests: private bus daemons standing
// in for the session and the system bus, and python3-dbusmock playing
// logind, UPower, a notification server or a screen saver on them.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <memory>
#include <sys/prctl.h>
#include <csignal>

// One dbus-daemon of its own, with the session bus's rules (monitoring
// allowed for the same user).
class PrivateBus
{
public:
    PrivateBus()
    {
        daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000))
            address = QString::fromLatin1(daemon.readLine()).trimmed();
        name = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128);
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(name);
        daemon.kill();
        daemon.waitForFinished(3000);
    }
    bool isUp() const { return !address.isEmpty(); }
    QDBusConnection connection() const { return QDBusConnection::connectToBus(address, name); }

    bool waitForName(const QString &service, int timeoutMs = 15000) const
    {
        const QDBusConnection bus = connection();
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (bus.interface() && bus.interface()->isServiceRegistered(service))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Calls a method and returns the reply (an error message on failure).
    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &args = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(args);
        return connection().call(message, QDBus::Block, 10000);
    }

    QString address;

private:
    QProcess daemon;
    QString name;
};

// One python3-dbusmock service on a private bus: a template
// ("notification_daemon", "logind", "upower") or, without one, a bare
// object that the test fills through the mock interface.
class DBusMock
{
public:
    DBusMock(const PrivateBus &bus, const QStringList &arguments, const QString &busName, bool systemBus = false)
        : bus(bus), busName(busName)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(systemBus ? QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS") : QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   bus.address);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QStringList args{"-m", "dbusmock"};
        if (systemBus)
            args << "--system";
        // Debian's Python, which has the dbusmock package, whatever else is
        // first on the PATH.
        process.start(QStringLiteral("/usr/bin/python3"), args + arguments);
    }
    ~DBusMock()
    {
        process.kill();
        process.waitForFinished(3000);
    }
    bool ready() { return process.state() != QProcess::NotRunning && bus.waitForName(busName); }

    // A method of the mock interface on `path`.
    QDBusMessage mock(const QString &path, const QString &method, const QVariantList &args = {}) const
    {
        return bus.call(busName, path, QStringLiteral("org.freedesktop.DBus.Mock"), method, args);
    }

private:
    const PrivateBus &bus;
    QString busName;
    QProcess process;
};

// A value sent where D-Bus expects a variant ("v" or "av").
inline QVariant variant(const QVariant &value)
{
    return QVariant::fromValue(QDBusVariant(value));
}
