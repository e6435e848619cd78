// Figures of the running service, measured from outside through its real
// ports and files: start-up time, resident memory, idle CPU, the delay from
// a notification-bar change to the state message, and how fast it absorbs
// datagram floods next to a bare receive loop on the same machine.
//
// Prints one Markdown table row per figure on stdout; progress goes to
// stderr. Uses the fixed ports of the service, so nothing else may hold them.

#include "platform/jsonfile.h"
#include "platform/pps/ppscodec.h"
#include "desktopbus.h"
#include "serviceprocess.h"
#include "service/service.h"

#include <QCommandLineParser>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The ports of a service started without options.
const ServiceEndpoints kPorts;
// The ports come from a default ServiceEndpoints, so they match a service started without options.
const quint16 kWatchPort = kPorts.watchCommandPort;
const quint16 kUiPort = kPorts.uiSendPort;
const quint16 kUiListenPort = kPorts.uiListenPort;
const quint16 kBridgePort = kPorts.bridgeListenPort;
// The wait the service keeps before a state message, as the rows name it. It is subtracted from
// each measured delay.
constexpr double kStateDelayMs = 300.0;
// The same uuid is written as uuidInUse in the settings, so datagrams that carry it address the
// watchface in use.
const QByteArray kUuid = "0123456789abcdef0123456789abcde0";

// A datagram the UI port parses whole and then ignores: an application
// message for the watchface in use whose only entry has no meaning.
const QByteArray kUiDatagram = "{\"type\":\"APPMESSAGE\",\"uuid\":\"" + kUuid
                               + "\",\"data\":\"[{\\\"key\\\":5,\\\"value\\\":1}]\"}";
// A bridge text the reply port deserializes and dispatches, with no reaction.
const QByteArray kBridgeDatagram = "EVENT_TYPE::APP_CLOSED::QString$$EVENT_CATEGORY::PEBBLE::QString$$uuid::"
                                   "fedcba9876543210fedcba9876543210::QString";

// Progress goes to stderr so that stdout holds only table rows.
void progress(const QString &text)
{
    std::fprintf(stderr, "bench_service: %s\n", qPrintable(text));
}

void row(const QString &what, const QString &value, const QString &goal = QString())
{
    std::printf("| %s | %s | %s |\n", qPrintable(what), qPrintable(value), qPrintable(goal));
    std::fflush(stdout);
}

// Formats a value with fixed decimals and appends " ms": ms(1.234) gives "1.23 ms".
QString ms(double value, int decimals = 2)
{
    return QString::number(value, 'f', decimals) + QStringLiteral(" ms");
}

// Nearest-rank percentile on a sorted copy: index round(p × (n − 1)), capped at n − 1. With 200
// values, p = 0.99 gives index 197 and p = 0.5 gives index 100. An empty list gives 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// ---- /proc ---------------------------------------------------------------------

QByteArray readProc(const QString &path)
{
    // An unreadable file gives empty bytes, and the parsers below then return 0.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Finds the line that starts with "name:" and returns its first number, which for status lines is
// in kB. A missing field gives 0.
qint64 statusField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Resident memory, and the part of it that is the process's own (heap and
// stacks) rather than pages of the shared libraries.
QString residentText(qint64 pid)
{
    // Both fields are in kB in the file; dividing by 1024 gives MiB.
    const QByteArray status = readProc(QStringLiteral("/proc/%1/status").arg(pid));
    return QStringLiteral("%1 MiB (own heap and stacks %2 MiB)")
        .arg(statusField(status, "VmRSS") / 1024.0, 0, 'f', 1)
        .arg(statusField(status, "RssAnon") / 1024.0, 0, 'f', 1);
}

// User plus system CPU time of the process, in milliseconds.
double cpuMs(qint64 pid)
{
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process name in parentheses may contain spaces, so the split starts after the last ')'
    // and the space after it. Index 0 is then field 3.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime field 14, stime field 15.
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    // Ticks become milliseconds at the sysconf clock rate: 250 ticks at 100 per second are 2,500
    // ms.
    return 1000.0 * double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Context switches of all threads: each is a wake-up or a preemption.
qint64 contextSwitches(qint64 pid)
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    // Sums over the directory of each thread under task. Threads that end before they are read are
    // not counted.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readProc(tasks.filePath(task) + QStringLiteral("/status"));
        total += statusField(status, "voluntary_ctxt_switches") + statusField(status, "nonvoluntary_ctxt_switches");
    }
    return total;
}

// The receive queue and drop count of the loopback UDP socket on a port.
struct UdpQueue
{
    // Stays false when no line for the port was found.
    bool found = false;
    qint64 queuedBytes = 0;
    qint64 drops = 0;
};

UdpQueue udpQueue(quint16 port)
{
    // /proc/net/udp writes local addresses as hex address:port. This builds the loopback form,
    // with the port in upper-case hex padded to four digits: 10771 becomes 2A13.
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    UdpQueue queue;
    for (const QByteArray &line : readProc(QStringLiteral("/proc/net/udp")).split('\n')) {
        // simplified collapses the column padding, so split yields one field per column. The
        // header line never matches the address.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 13 || f.at(1) != local)
            continue;
        queue.found = true;
        // Column 4 is tx_queue:rx_queue. The part after the colon is the receive queue, in hex
        // bytes.
        queue.queuedBytes = f.at(4).split(':').value(1).toLongLong(nullptr, 16);
        // Column 12 is the decimal drop count. If several lines match, the last one wins.
        queue.drops = f.at(12).toLongLong();
    }
    return queue;
}

// ---- sockets ---------------------------------------------------------------------

class RawSocket
{
public:
    // Binds to the loopback on the given port; port 0 lets the kernel choose one. A failed bind is
    // reported, but the object is still made.
    explicit RawSocket(quint16 port = 0)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = address(port);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            progress(QStringLiteral("cannot bind port %1").arg(port));
    }
    ~RawSocket() { ::close(fd); }

    // Reads back the bound port, which is needed when the kernel chose it.
    quint16 port() const
    {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
        return ntohs(a.sin_port);
    }
    void sendTo(const QByteArray &bytes, quint16 port) const
    {
        const sockaddr_in a = address(port);
        ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    }
    // Waits up to timeoutMs for one datagram.
    bool receive(QByteArray *bytes, int timeoutMs) const
    {
        // A zero timeout checks without waiting, which is how drain uses it.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        // 64 KiB holds any UDP datagram. The buffer is then shrunk to the received length.
        bytes->resize(65536);
        const ssize_t n = ::recv(fd, bytes->data(), size_t(bytes->size()), 0);
        bytes->resize(n > 0 ? n : 0);
        // A zero-length datagram still counts as received, with empty bytes.
        return n >= 0;
    }
    // Empties the queue without waiting, so a later wait sees only new datagrams.
    void drain() const
    {
        QByteArray ignored;
        while (receive(&ignored, 0)) {
        }
    }
    int handle() const { return fd; }

private:
    // Every address built here is the loopback.
    static sockaddr_in address(quint16 port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    int fd = -1;
};

// Sends `count` copies of a datagram as fast as possible and waits until
// the receiver on `port` has emptied its queue. The kernel drops what does
// not fit into the receiver's queue. Two figures come out: the datagrams the
// receiver took per second of the burst, which the sender's own speed caps,
// and the datagrams it takes per second of its own CPU time, which is what
// it could absorb with a core to itself.
struct FloodResult
{
    // Datagrams taken per second of the whole span, from the first send until the queue is empty.
    double perSecond = 0;
    // The sent count minus the drops the kernel counted on the port during the flood.
    qint64 absorbed = 0;
    double receiverCpuMs = 0;
    // Zero when no CPU time was measured, which avoids a division by zero.
    double perCpuSecond() const { return receiverCpuMs > 0 ? double(absorbed) * 1000.0 / receiverCpuMs : 0; }
};

FloodResult flood(quint16 port, const QByteArray &datagram, int count)
{
    RawSocket sender;
    // Drops are a running count for the socket, so the value before the burst is subtracted
    // afterwards.
    const UdpQueue before = udpQueue(port);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i)
        sender.sendTo(datagram, port);
    // Checks every 0.2 ms until the receiver's queue is empty or 60 s have passed. This wait
    // counts toward the timed span.
    while (udpQueue(port).queuedBytes > 0 && clock.elapsed() < 60000)
        QThread::usleep(200);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const qint64 dropped = udpQueue(port).drops - before.drops;
    FloodResult result;
    // 100,000 sent with 12,000 dropped gives 88,000 absorbed.
    result.absorbed = count - dropped;
    result.perSecond = double(result.absorbed) / seconds;
    return result;
}

// The receiver's CPU is that of the whole service process, all threads included, over the flood.
FloodResult floodService(qint64 pid, quint16 port, const QByteArray &datagram, int count)
{
    const double cpuBefore = cpuMs(pid);
    FloodResult result = flood(port, datagram, count);
    result.receiverCpuMs = cpuMs(pid) - cpuBefore;
    return result;
}

// CPU time of the calling thread only, in milliseconds.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The reference: a thread that does nothing but receive.
FloodResult floodBareLoop(const QByteArray &datagram, int count)
{
    RawSocket receiver;
    std::atomic<bool> stop{false};
    double loopCpuMs = 0;
    std::thread loop([&] {
        const double start = threadCpuMs();
        char buffer[65536];
        // Each poll waits at most 50 ms, so the thread sees stop within 50 ms after the flood
        // ends.
        while (!stop.load(std::memory_order_relaxed)) {
            pollfd p{receiver.handle(), POLLIN, 0};
            // Reads without blocking until the queue is empty, then polls again.
            if (::poll(&p, 1, 50) > 0)
                while (::recv(receiver.handle(), buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
                }
        }
        // Counts only this thread's CPU, the figure compared with the service's process CPU.
        loopCpuMs = threadCpuMs() - start;
    });
    // The receiver is bound to a port the kernel chose, and flood sends there.
    FloodResult result = flood(receiver.port(), datagram, count);
    stop = true;
    loop.join();
    // loopCpuMs is read after join, when the thread has written its final value.
    result.receiverCpuMs = loopCpuMs;
    return result;
}

// ---- the service's inputs ------------------------------------------------------------

class Fixture
{
public:
    // Builds a temporary root with data and pps/services/pim directories, settings that name the
    // watchface in use, and a notification-bar object with no unread items.
    Fixture()
    {
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        QDir(dir.path()).mkpath(QStringLiteral("pps/services/pim"));
        JsonFile::saveBytes(dir.filePath(QStringLiteral("data/settings.json")),
                            "{\"uuidInUse\": \"" + kUuid + "\", \"showWeatherDropDown\": false}");
        // The notification-bar file exists before the service starts.
        publish(0);
    }
    QString path() const { return dir.path(); }

    // Replaces the notification-bar object: one mail account with `unread`
    // items, plus `extra` further accounts.
    void publish(int unread, int extra = 0)
    {
        QVariantList dat{QVariantMap{{"icon", "/apps/mail/envelope.png"}, {"accountName", "Work"},
                                     {"unreadCount", unread}, {"splat", false}}};
        for (int i = 0; i < extra; ++i)
            dat << QVariantMap{{"icon", QStringLiteral("/apps/app%1/acc_uncolored.png").arg(i)},
                               {"accountName", QStringLiteral("Account %1").arg(i)},
                               {"unreadCount", i},
                               {"splat", false}};
        // seq grows with every publish, so two publishes with the same counts still write
        // different text.
        const QVariantMap object{{"dat", dat}, {"seq", ++sequence}};
        JsonFile::saveBytes(dir.filePath(QStringLiteral("pps/services/pim/notifybar")),
                            PpsCodec::encode({{QStringLiteral("@notifybar"), object}}));
    }
    // Rewrites the settings with a wrist-shake entry and keeps the uuid and the weather flag.
    void replaceSettings(bool wristShake)
    {
        JsonFile::saveBytes(dir.filePath(QStringLiteral("data/settings.json")),
                            "{\"uuidInUse\": \"" + kUuid + "\", \"showWeatherDropDown\": false,"
                            " \"wristShakeEnabledDropDown\": " + (wristShake ? "true" : "false") + "}");
    }

private:
    QTemporaryDir dir;
    int sequence = 0;
};

// A state message is recognised by this bridge prefix alone. Any other datagram on the watch port
// is skipped.
bool isStateMessage(const QByteArray &bytes)
{
    return bytes.startsWith("EVENT_TYPE::APPMESSAGE::QString$$EVENT_CATEGORY::PEBBLE::QString");
}

// Waits for the next state message on the watch port; returns the time of
// its arrival on `clock`, or -1.
qint64 nextStateMessage(const RawSocket &watch, const QElapsedTimer &clock, int timeoutMs)
{
    // One deadline covers the whole wait, including the time spent on skipped datagrams.
    QDeadlineTimer deadline(timeoutMs);
    QByteArray bytes;
    while (!deadline.hasExpired()) {
        // Each wait is at least 1 ms, so the loop does not spin on zero-timeout polls as the
        // deadline nears.
        if (!watch.receive(&bytes, int(std::max<qint64>(1, deadline.remainingTime()))))
            continue;
        // The arrival time is taken right after the receive, before the prefix is tested.
        const qint64 at = clock.nsecsElapsed();
        if (isStateMessage(bytes))
            return at;
    }
    return -1;
}

// ---- the measurements ------------------------------------------------------------------

void measureStartup(int runs)
{
    std::vector<double> times;
    // Each run gets a fresh fixture and a fresh process, so every start is cold on the service's
    // side.
    for (int i = 0; i < runs; ++i) {
        Fixture fixture;
        ServiceProcess service(fixture.path());
        service.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("glimmora.service.debug=true"));
        QElapsedTimer clock;
        // The clock spans spawning and start(), so the figure includes process creation.
        clock.start();
        if (!service.start()) {
            progress(QStringLiteral("the service did not start:\n") + QString::fromUtf8(service.log()));
            // When a start fails, the log is shown and no row is printed.
            return;
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        service.stopWith(SIGTERM);
    }
    row(QStringLiteral("Start-up to \"Headless finished initializing\" (median of %1, process spawn included)").arg(runs),
        ms(percentile(times, 0.5), 1) + QStringLiteral(" (max %1)").arg(ms(percentile(times, 1.0), 1)));
}

void measureLatency(Fixture &fixture, const RawSocket &watch, int samples)
{
    std::vector<double> beyondWait;
    QElapsedTimer clock;
    clock.start();
    int missed = 0;
    for (int i = 1; i <= samples; ++i) {
        // Draining first keeps an earlier state message from being taken for this change.
        watch.drain();
        // The unread count is different in every sample, so each publish is a real change.
        fixture.publish(i);
        const qint64 changed = clock.nsecsElapsed();
        const qint64 arrived = nextStateMessage(watch, clock, 2000);
        if (arrived < 0) {
            ++missed;
            continue;
        }
        // The delay in ms minus the 300 ms wait: an arrival 301.5 ms after the change gives 1.5.
        beyondWait.push_back(double(arrived - changed) / 1e6 - kStateDelayMs);
        QThread::msleep(20);
    }
    row(QStringLiteral("Notification-bar change to state message, beyond the 300 ms wait: median"),
        ms(percentile(beyondWait, 0.5)), QStringLiteral("< 2 ms"));
    row(QStringLiteral("Same, 99th percentile (%1 samples%2)")
            .arg(beyondWait.size())
            .arg(missed ? QStringLiteral(", %1 without a message").arg(missed) : QString()),
        ms(percentile(beyondWait, 0.99)), QStringLiteral("< 2 ms"));
}

void measureIdle(qint64 pid, int seconds)
{
    const double cpuBefore = cpuMs(pid);
    const qint64 switchesBefore = contextSwitches(pid);
    // The bench thread only sleeps here, so the deltas belong to the service alone.
    QThread::sleep(seconds);
    const double cpu = cpuMs(pid) - cpuBefore;
    const qint64 switches = contextSwitches(pid) - switchesBefore;
    row(QStringLiteral("CPU time while idle for %1 s").arg(seconds), ms(cpu, 0), QStringLiteral("no busy loop"));
    row(QStringLiteral("Thread wake-ups while idle for %1 s").arg(seconds), QString::number(switches),
        QStringLiteral("only the timers"));
}

// One hour of a busy day, compressed: a new mail every 30 s, a watch battery
// report every minute, a watchface refresh every 5 minutes and a settings
// change every 10 minutes.
void simulateHour(Fixture &fixture, const RawSocket &peer, const RawSocket &watch)
{
    // Sixty simulated minutes of about 50 ms real time each: two publishes 5 ms apart, then a 40
    // ms wait. The whole hour takes about 3 s.
    for (int minute = 0; minute < 60; ++minute) {
        for (int half = 0; half < 2; ++half) {
            // minute % 8 extra accounts, so the account set grows and shrinks between 0 and 7
            // extra.
            fixture.publish(minute * 2 + half, minute % 8);
            QThread::msleep(5);
        }
        // Key 0 with a value that falls by one each minute from 100. It is sent to the service's
        // UI listen port from the socket passed as peer.
        peer.sendTo("{\"type\":\"APPMESSAGE\",\"uuid\":\"" + kUuid + "\",\"data\":\"[{\\\"key\\\":0,\\\"value\\\":"
                        + QByteArray::number(100 - minute) + "}]\"}",
                    kUiListenPort);
        // Every 5 minutes, key 1 with value 111.
        if (minute % 5 == 0)
            peer.sendTo("{\"type\":\"APPMESSAGE\",\"uuid\":\"" + kUuid
                            + "\",\"data\":\"[{\\\"key\\\":1,\\\"value\\\":111}]\"}",
                        kUiListenPort);
        // Every 10 minutes. Wrist shake is on at minutes 0, 20 and 40 and off at 10, 30 and 50.
        if (minute % 10 == 0)
            fixture.replaceSettings(minute % 20 == 0);
        QThread::msleep(40);
        // Keeps the watch socket's queue from filling with the hour's state messages.
        watch.drain();
    }
    QThread::sleep(4); // the delayed sends of the last refresh
    watch.drain();
}

QString floodText(const FloodResult &r)
{
    // Rounds both rates to whole numbers and shows the absorbed count between them.
    return QStringLiteral("%1/s in the burst (%2 of the burst taken); %3 per CPU second")
        .arg(qRound64(r.perSecond))
        .arg(r.absorbed)
        .arg(qRound64(r.perCpuSecond()));
}

void measureFloods(qint64 pid, int count)
{
    struct Port
    {
        QString name;
        quint16 port;
        QByteArray datagram;
    };
    // Floods the service's UI listen port and its bridge port, each with the datagram that port
    // parses and then drops.
    const QList<Port> ports{{QStringLiteral("JSON datagrams on 10771"), kUiListenPort, kUiDatagram},
                            {QStringLiteral("bridge datagrams on 10131"), kBridgePort, kBridgeDatagram}};
    for (const Port &p : ports) {
        const FloodResult service = floodService(pid, p.port, p.datagram, count);
        // Half a second between the service's flood and the bare loop's, so the two do not
        // overlap.
        QThread::msleep(500);
        const FloodResult bare = floodBareLoop(p.datagram, count);
        row(QStringLiteral("Service absorbing %1 (burst of %2)").arg(p.name).arg(count), floodText(service));
        row(QStringLiteral("Bare receive loop, same burst"), floodText(bare));
        // A ratio of 0.5 means the service spends twice the bare loop's CPU on each datagram.
        row(QStringLiteral("Ratio service / bare loop per CPU second (%1)").arg(p.name),
            QString::number(service.perCpuSecond() / bare.perCpuSecond(), 'f', 2), QStringLiteral(">= 0.5"));
    }
}

} // namespace

// 10,000 desktop notifications from 50 applications in one burst, against
// a service that counts them from the bus: the time until the UI's table
// holds the exact counts, the state messages it took, and the memory.
void measureStorm(const RawSocket &watch, const RawSocket &ui)
{
    // Fewer applications than fold into "Notifications".
    constexpr int kApps = 25;
    // 25 × 400 = 10,000 notifications, so each application should end with 400 unread.
    constexpr int kEach = 400;
    // Private session and system buses, so the service sees only the mock server and the bench's
    // calls.
    PrivateBus session;
    PrivateBus system;
    // A mock notification server owns org.freedesktop.Notifications on the private session bus.
    // Without it the storm is skipped.
    DBusMock server(session, {"--template", "notification_daemon"}, QStringLiteral("org.freedesktop.Notifications"));
    if (!session.isUp() || !server.ready()) {
        progress(QStringLiteral("no python3-dbusmock notification server; the storm is skipped"));
        return;
    }
    Fixture fixture;
    ServiceProcess service(fixture.path());
    // Empties the logging rules, selects the desktop platform and points both bus addresses at the
    // private buses.
    service.setEnv(QStringLiteral("QT_LOGGING_RULES"), QString());
    service.setEnv(QStringLiteral("GLIMMORA_PLATFORM"), QStringLiteral("desktop"));
    service.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address);
    service.setEnv(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), system.address);
    // The service is taken as ready once it logs that hub accounts come from desktop
    // notifications.
    if (!service.launch() || !service.waitForLog("Hub accounts: from desktop notifications")) {
        progress(QStringLiteral("the service did not start:\n") + QString::fromUtf8(service.log()));
        return;
    }
    // Two seconds for the start-up's sends, then both sockets are emptied so that only storm
    // traffic is counted.
    QThread::sleep(2);
    watch.drain();
    ui.drain();
    const qint64 pid = service.pid();
    const QString before = residentText(pid);

    QDBusConnection client = session.connection();
    QElapsedTimer clock;
    clock.start();
    QList<QDBusPendingCall> calls;
    // Every call is sent before any answer is awaited. The pending calls are kept so their
    // completion can be checked.
    for (int i = 0; i < kApps * kEach; ++i) {
        QDBusMessage notify = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // Notify's arguments in the order of the freedesktop notification spec: application name,
        // replaces id 0 for a new notification, icon, summary, body, actions, hints, and -1 for
        // the server's default timeout. Only the name varies, as i % 25.
        notify.setArguments({QStringLiteral("Storm App %1").arg(i % kApps), 0u, QString(), QStringLiteral("Summary"),
                             QString(), QStringList(), QVariantMap(), -1});
        calls << client.asyncCall(notify);
    }
    // The UI's reports are read all along: the socket would drop them
    // once its buffer is full.
    double exactMs = -1;
    int stateMessages = 0;
    QByteArray bytes;
    // Counts the state messages on the watch socket and checks each UI report.
    const auto drain = [&] {
        while (watch.receive(&bytes, 0))
            stateMessages += isStateMessage(bytes) ? 1 : 0;
        while (ui.receive(&bytes, 0)) {
            // Only account reports count. Their PPS text follows the 10-character "accounts$$"
            // prefix.
            if (!bytes.startsWith("accounts$$"))
                continue;
            const QVariantMap table = PpsCodec::decode(bytes.mid(10));
            // Exact means 25 rows, each with unread count 400. The first such report sets exactMs.
            const bool exact = table.size() == kApps && std::all_of(table.cbegin(), table.cend(), [](const QVariant &r) {
                                   return r.toMap().value(QStringLiteral("unreadCount")).toInt() == kEach;
                               });
            if (exact && exactMs < 0)
                exactMs = clock.nsecsElapsed() / 1e6;
        }
    };
    QDeadlineTimer deadline(60000);
    // Handles events so the replies arrive, reading both sockets each round, until the last call
    // is done or 60 s pass.
    while (!calls.last().isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        drain();
    }
    // Then waits for every call, so answeredMs covers all of them.
    for (QDBusPendingCall &call : calls)
        call.waitForFinished();
    const double answeredMs = clock.nsecsElapsed() / 1e6;
    // Keeps reading until an exact report arrives or the same 60 s deadline runs out.
    while (exactMs < 0 && !deadline.hasExpired()) {
        QThread::msleep(5);
        drain();
    }
    // One more second catches state messages sent after the last change.
    QThread::msleep(1000);
    drain();
    row(QStringLiteral("Notification storm: %1 from %2 applications, all answered by the server").arg(kApps * kEach).arg(kApps),
        ms(answeredMs, 0));
    row(QStringLiteral("Same storm: until the UI's table holds every exact count"),
        exactMs < 0 ? QStringLiteral("not reached in 60 s") : ms(exactMs, 0));
    row(QStringLiteral("Same storm: state messages to the watch"), QString::number(stateMessages),
        QStringLiteral("coalesced by the 300 ms wait"));
    row(QStringLiteral("Resident memory before / after the storm"), before + QStringLiteral(" / ") + residentText(pid));
    service.stopWith(SIGTERM);
}

// The Linux Pebble daemon as the service sees it: owns its name on a
// private bus, answers SendAppMessage with a transaction id and notes when
// each one arrived. It can leave the bus and come back.
class BenchDaemon : public QDBusVirtualObject
{
public:
    static constexpr const char *kName = "org.cobble.Daemon";
    static constexpr const char *kPath = "/org/cobble/Daemon";

    // Registers itself as a virtual object at kPath on the bus connection; appear claims the name
    // separately. The clock is held by reference and must outlive the object.
    BenchDaemon(const PrivateBus &bus, const QElapsedTimer &clock) : bus(bus.connection()), clock(clock)
    {
        this->bus.registerVirtualObject(QLatin1String(kPath), this);
    }
    // Returns whether the name could be claimed.
    bool appear() { return bus.registerService(QLatin1String(kName)); }
    void leave() { bus.unregisterService(QLatin1String(kName)); }

    QString introspect(const QString &) const override { return QString(); }
    // Any other method gets an empty reply. SendAppMessage records its arrival time and replies
    // with the number of arrivals mod 256, so the first call gets 1 and the 256th gets 0.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.member() != QLatin1String("SendAppMessage"))
            return bus.send(message.createReply());
        arrivals.push_back(clock.nsecsElapsed());
        return bus.send(message.createReply(QVariantList{uint(arrivals.size() % 256)}));
    }

    // Arrival times in nanoseconds on the shared clock, in order of arrival; the measurements read
    // them.
    std::vector<qint64> arrivals;

private:
    QDBusConnection bus;
    const QElapsedTimer &clock;
};

// Runs the loop (the bench's daemon lives in it) until `done` or the time is up.
template <typename Done>
bool pumpUntil(Done done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Sleeps until the next event; the tick bounds each sleep.
    QTimer tick;
    // Without the 1 ms timer, WaitForMoreEvents could block when no event comes, and neither
    // done() nor the deadline would be checked.
    tick.start(1);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the loop for ms milliseconds. done never holds, so pumpUntil returns only at the deadline.
void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

void measureDaemonLink(int samples, int churnSeconds)
{
    PrivateBus session;
    QElapsedTimer clock;
    clock.start();
    // The daemon records arrivals on the bench's clock, so they compare directly with the change
    // times taken below.
    BenchDaemon daemon(session, clock);
    if (!session.isUp() || !daemon.appear()) {
        progress(QStringLiteral("no private bus for the Pebble daemon; skipped"));
        return;
    }
    Fixture fixture;
    ServiceProcess service(fixture.path());
    service.setEnv(QStringLiteral("QT_LOGGING_RULES"), QString());
    service.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address);
    // Sets the watch link to auto. The first SendAppMessage within 20 s is the sign that the
    // service is up.
    service.setEnv(QStringLiteral("GLIMMORA_WATCH_LINK"), QStringLiteral("auto"));
    if (!service.launch() || !pumpUntil([&] { return !daemon.arrivals.empty(); }, 20000)) {
        progress(QStringLiteral("the service did not start:\n") + QString::fromUtf8(service.log()));
        return;
    }
    pumpFor(2000); // the start-up's delayed sends
    const qint64 pid = service.pid();

    std::vector<double> beyondWait;
    for (int i = 1; i <= samples; ++i) {
        // The index of the first arrival after this change.
        const size_t before = daemon.arrivals.size();
        fixture.publish(i);
        const qint64 changed = clock.nsecsElapsed();
        // Only changes answered within 2 s are counted. The others stay out of the percentiles,
        // and the row shows how many arrived.
        if (pumpUntil([&] { return daemon.arrivals.size() > before; }, 2000))
            beyondWait.push_back(double(daemon.arrivals.at(before) - changed) / 1e6 - kStateDelayMs);
        // Pumps instead of sleeping, so the daemon keeps answering.
        pumpFor(20);
    }
    row(QStringLiteral("Pebble daemon link: notification-bar change to SendAppMessage, beyond the 300 ms wait: median"),
        ms(percentile(beyondWait, 0.5)), QStringLiteral("< 2 ms"));
    row(QStringLiteral("Same, 99th percentile (%1 of %2 samples arrived)").arg(beyondWait.size()).arg(samples),
        ms(percentile(beyondWait, 0.99)), QStringLiteral("< 2 ms"));

    // 1,000 changes within one second.
    size_t before = daemon.arrivals.size();
    const qint64 burstStart = clock.nsecsElapsed();
    for (int i = 0; i < 1000; ++i) {
        fixture.publish(samples + 1 + i);
        // Each change waits, pumping, until i + 1 ms have passed since the burst began. The 5 ms
        // limit keeps a late change from waiting longer.
        pumpUntil([&] { return clock.nsecsElapsed() - burstStart >= qint64(i + 1) * 1000000; }, 5);
    }
    const double burstMs = double(clock.nsecsElapsed() - burstStart) / 1e6;
    // 1.5 s for the last delayed sends to arrive.
    pumpFor(1500);
    row(QStringLiteral("Pebble daemon link: 1,000 changes in %1, SendAppMessage calls").arg(ms(burstMs, 0)),
        QString::number(daemon.arrivals.size() - before), QStringLiteral("coalesced, a handful"));

    // A churn time of 0 or less skips the memory run.
    if (churnSeconds <= 0)
        return;
    // The daemon leaves and comes back every 10 s while the hub changes
    // every second; the service follows it between its two links.
    const QString start = residentText(pid);
    before = daemon.arrivals.size();
    bool present = true;
    for (int second = 1; second <= churnSeconds; ++second) {
        // A new unread count every second, cycling every 50 s.
        fixture.publish(second % 50);
        pumpFor(1000);
        if (second % 10 == 0) {
            // At seconds 10, 20, 30 and so on, the name is released or claimed again. The void
            // cast gives both branches of the conditional the same type.
            present ? daemon.leave() : void(daemon.appear());
            present = !present;
        }
        service.log(); // keep the pipe drained
    }
    row(QStringLiteral("Pebble daemon link: resident memory before / after %1 s with the daemon leaving and coming back every 10 s (%2 messages)")
            .arg(churnSeconds)
            .arg(daemon.arrivals.size() - before),
        start + QStringLiteral(" / ") + residentText(pid), QStringLiteral("flat"));
    service.stopWith(SIGTERM);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Measures the running service from outside."));
    parser.addHelpOption();
    // Defaults: 60 s idle, 200 latency samples, 100,000 datagrams per flood and 60 s of daemon
    // churn.
    const QCommandLineOption idle(QStringLiteral("idle-seconds"), QStringLiteral("idle period"), QStringLiteral("s"),
                                  QStringLiteral("60"));
    const QCommandLineOption samples(QStringLiteral("samples"), QStringLiteral("latency samples"),
                                     QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption datagrams(QStringLiteral("datagrams"), QStringLiteral("datagrams per flood"),
                                       QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption churn(QStringLiteral("daemon-churn-seconds"),
                                   QStringLiteral("how long the Pebble daemon leaves and comes back"),
                                   QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption daemonOnly(QStringLiteral("daemon-only"), QStringLiteral("measure only the Pebble daemon link"));
    parser.addOptions({idle, samples, datagrams, churn, daemonOnly});
    parser.process(app);

    // With daemon-only, only the daemon link is measured.
    if (parser.isSet(daemonOnly)) {
        measureDaemonLink(parser.value(samples).toInt(), parser.value(churn).toInt());
        return 0;
    }
    progress(QStringLiteral("start-up"));
    // Five start-up runs, each with a service of its own, before the long-running one.
    measureStartup(5);

    Fixture fixture;
    // The bench binds the ports the service sends to before launching it, so the first messages
    // are received.
    RawSocket watch(kWatchPort);
    RawSocket ui(kUiPort);
    ServiceProcess service(fixture.path());
    service.setEnv(QStringLiteral("QT_LOGGING_RULES"), QString());
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    // The first state message within 20 s is the sign that the service is up.
    if (!service.launch() || nextStateMessage(watch, sinceLaunch, 20000) < 0) {
        progress(QStringLiteral("the service did not start:\n") + QString::fromUtf8(service.log()));
        return 1;
    }
    QThread::sleep(2); // the start-up's delayed sends
    watch.drain();
    const qint64 pid = service.pid();
    row(QStringLiteral("Resident memory after start-up"), residentText(pid),
        QStringLiteral("< 20 MiB"));

    progress(QStringLiteral("idle for %1 s").arg(parser.value(idle)));
    measureIdle(pid, parser.value(idle).toInt());

    progress(QStringLiteral("latency, %1 samples").arg(parser.value(samples)));
    measureLatency(fixture, watch, parser.value(samples).toInt());

    progress(QStringLiteral("one hour of activity"));
    // The ui socket sends the simulated traffic.
    simulateHour(fixture, ui, watch);
    service.log(); // keep the pipe drained
    row(QStringLiteral("Resident memory after one hour of simulated activity"),
        residentText(pid), QStringLiteral("< 20 MiB"));

    progress(QStringLiteral("floods of %1 datagrams").arg(parser.value(datagrams)));
    measureFloods(pid, parser.value(datagrams).toInt());
    row(QStringLiteral("Resident memory after the floods"), residentText(pid));

    // A non-zero exit after SIGTERM prints the log and ends the run before the storm and the
    // daemon link.
    const int exitCode = service.stopWith(SIGTERM);
    if (exitCode != 0) {
        progress(QStringLiteral("the service ended with %1:\n").arg(exitCode) + QString::fromUtf8(service.log()));
        return 1;
    }

    progress(QStringLiteral("a storm of desktop notifications"));
    // The storm starts a service of its own and reuses the bench's sockets.
    measureStorm(watch, ui);

    progress(QStringLiteral("the Pebble daemon link"));
    measureDaemonLink(parser.value(samples).toInt(), parser.value(churn).toInt());
    return 0;
}
