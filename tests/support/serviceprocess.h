#pragma once

// Runs the real glimmora-service binary in a scratch working folder and
// collects its log.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

class ServiceProcess
{
public:
    explicit ServiceProcess(const QString &workDir) : workDir(workDir)
    {
        QDir(workDir).mkpath(QStringLiteral("data"));
        QDir(workDir).mkpath(QStringLiteral("pps/services/pim"));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GLIMMORA_PPS_ROOT"), QDir(workDir).filePath(QStringLiteral("pps")));
        env.insert(QStringLiteral("GLIMMORA_CALENDAR"), QDir(workDir).filePath(QStringLiteral("data/calendar")));
        env.insert(QStringLiteral("GLIMMORA_POSITION_SOURCE"), QStringLiteral("none"));
        env.insert(QStringLiteral("GLIMMORA_POWER_SUPPLY"), QDir(workDir).filePath(QStringLiteral("power_supply")));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("glimmora.*.debug=true"));
        // The machine's own desktop services stay out unless a test asks.
        env.insert(QStringLiteral("GLIMMORA_PLATFORM"), QStringLiteral("pps"));
        env.insert(QStringLiteral("GLIMMORA_WATCH_LINK"), QStringLiteral("talk2watch"));
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Drain the log whenever the loop runs, so a chatty service never
        // blocks on a full pipe.
        QObject::connect(&process, &QProcess::readyRead, [this] { output += process.readAll(); });
    }
    ~ServiceProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        waitForBusNameRelease();
    }

    void setEnv(const QString &name, const QString &value) { env.insert(name, value); }

    // Starts the service and waits until its start-up is complete.
    bool start() { return launch() && waitForLog("Headless finished initializing"); }

    // Starts the process only; the caller decides what "ready" means.
    bool launch()
    {
        process.setWorkingDirectory(workDir);
        process.setProcessEnvironment(env);
        // A test or bench that dies must not leave a service behind holding
        // the fixed ports for every run after it.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process.start(QStringLiteral(GLIMMORA_SERVICE_BINARY), QStringList());
        if (!process.waitForStarted(10000))
            return false;
        startedPid = process.processId();
        return true;
    }

    // The bus releases an ended process's name a moment later; a service
    // started before that would find the name taken and run without
    // commands. Waits while the name still belongs to this process.
    void waitForBusNameRelease()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (startedPid == 0 || !bus.isConnected())
            return;
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired()) {
            const QDBusReply<uint> owner = bus.interface()->servicePid(QStringLiteral("com.Quorvex.GlimmoraService"));
            if (!owner.isValid() || qint64(owner.value()) != startedPid)
                break;
            QTest::qWait(10);
        }
        startedPid = 0;
    }

    bool waitForLog(const QByteArray &text, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!log().contains(text)) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return log().contains(text);
            process.waitForReadyRead(50);
            QCoreApplication::processEvents();
        }
        return true;
    }

    // Sends a Unix signal and waits for the process to end; returns its exit
    // code, or -1 when it did not end normally.
    int stopWith(int signalNumber)
    {
        ::kill(pid_t(process.processId()), signalNumber);
        return waitForExit();
    }
    int waitForExit(int timeoutMs = 20000)
    {
        if (!process.waitForFinished(timeoutMs))
            return -1;
        waitForBusNameRelease();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QByteArray log()
    {
        output += process.readAll();
        return output;
    }
    bool isRunning() const { return process.state() == QProcess::Running; }
    qint64 pid() const { return process.processId(); }

private:
    QString workDir;
    QProcessEnvironment env;
    QProcess process;
    QByteArray output;
    qint64 startedPid = 0; // kept after the process ends
};

// Runs a tool to its end and returns its exit code (-1 when it did not end
// normally); its output lands in `output`.
inline int runTool(const QString &binary, const QStringList &args, QByteArray *output)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(binary, args);
    if (!tool.waitForFinished(15000))
        return -1;
    if (output)
        *output = tool.readAll();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// Runs glimmora-ctl and returns its exit code; its output lands in `output`.
inline int runCtl(const QStringList &args, QByteArray *output = nullptr)
{
    return runTool(QStringLiteral(GLIMMORA_CTL_BINARY), args, output);
}

// Runs glimmora-sim and returns its exit code; its output lands in `output`.
inline int runSim(const QStringList &args, QByteArray *output = nullptr)
{
    return runTool(QStringLiteral(GLIMMORA_SIM_BINARY), args, output);
}
