/*
 * Serves the notification bar's entries from one of two sources chosen by the backend. Pps uses
 * only the PPS object. Desktop goes straight to NotificationMonitor. Auto tries PPS first and
 * falls back to the desktop source when a notification server is reachable, or else waits for one.
 * Monitor events feed NotificationCounts, and bursts of them are merged into one readyRead. read()
 * then encodes the counted changes as PPS text. When the PPS object opens later, onPpsOpened tears
 * the desktop source down.
 */
#include "notificationbar.h"

#include "common/logging.h"
#include "desktop/notificationcounts.h"
#include "desktop/notificationmonitor.h"
#include "pps/ppscodec.h"
#include "pps/ppsobject.h"

#include <QDBusServiceWatcher>
#include <QTimer>

namespace {
const QString kNotificationServer = QStringLiteral("org.freedesktop.Notifications");
// GNOME Shell and Phosh also serve GLib's own notification API under this name.
const QString kGtkNotificationServer = QStringLiteral("org.gtk.Notifications");
}

NotificationBar::NotificationBar(const QString &ppsPath, PlatformBackend backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    m_pps = new PpsObject(ppsPath, this);
    connect(m_pps, &PpsObject::readyRead, this, &NotificationBar::readyRead);
    connect(m_pps, &PpsObject::opened, this, &NotificationBar::onPpsOpened);
}

NotificationBar::~NotificationBar()
{
    delete m_counts;
}

bool NotificationBar::open()
{
    // For Auto and Pps the PPS object is tried first; if it is absent, it is opened once it is
    // created.
    if (m_backend != PlatformBackend::Desktop) {
        if (m_pps->open()) {
            qCInfo(lcPlatform) << "Hub accounts: from the notification bar's PPS object";
            return true;
        }
        m_pps->openWhenCreated();
    }
    if (m_backend == PlatformBackend::Pps)
        return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Auto starts the desktop source only when a server is registered or can be activated under
    // either name, and otherwise waits for one. Desktop starts it regardless.
    if (m_backend == PlatformBackend::Auto && !busCanServe(bus, kNotificationServer)
        && !busCanServe(bus, kGtkNotificationServer)) {
        startDesktopWhenServed();
        return false;
    }
    return startDesktop();
}

// A notification server that starts after the service is counted from then on.
void NotificationBar::startDesktopWhenServed()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto *watcher = new QDBusServiceWatcher(kNotificationServer, bus, QDBusServiceWatcher::WatchForRegistration, this);
    watcher->addWatchedService(kGtkNotificationServer);
    // The watch is one-shot: the first registration of either name ends it.
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this, watcher] {
        watcher->deleteLater();
        // Skipped if the PPS object opened meanwhile or a monitor already runs.
        if (!m_pps->isOpen() && !m_monitor && startDesktop())
            qCInfo(lcPlatform) << "Hub accounts: a notification server appeared on the session bus";
    });
}

bool NotificationBar::startDesktop()
{
    m_monitor = new NotificationMonitor(this);
    if (!m_monitor->start()) {
        // Resets both pointers, so read() keeps using the PPS object.
        stopDesktop();
        return false;
    }
    // The counts object has no parent; stopDesktop and the destructor delete it.
    m_counts = new NotificationCounts;
    connect(m_monitor, &NotificationMonitor::notified, this, [this](const NotifyCall &call, quint32 id) {
        m_counts->notified(call, id);
        onCountsChanged();
    });
    connect(m_monitor, &NotificationMonitor::closed, this, [this](quint32 id, quint32 reason) {
        m_counts->closed(id, reason);
        onCountsChanged();
    });
    connect(m_monitor, &NotificationMonitor::serverChanged, this, [this] {
        m_counts->serverChanged();
        onCountsChanged();
    });
    qCInfo(lcPlatform) << "Hub accounts: from desktop notifications on the session bus";
    return true;
}

void NotificationBar::stopDesktop()
{
    delete m_monitor;
    m_monitor = nullptr;
    delete m_counts;
    m_counts = nullptr;
}

void NotificationBar::onPpsOpened()
{
    if (m_monitor)
        qCInfo(lcPlatform) << "Hub accounts: the notification bar's PPS object appeared and takes over from "
                              "desktop notifications";
    else
        qCInfo(lcPlatform) << "Hub accounts: the notification bar's PPS object appeared";
    stopDesktop();
}

// A burst of bus messages becomes one update: the reader is told once the
// loop is through with what has arrived.
void NotificationBar::onCountsChanged()
{
    // m_readPending allows one queued check per event-loop pass, so three notifications arriving
    // together give one readyRead.
    if (m_readPending || !m_counts->hasChanges())
        return;
    m_readPending = true;
    QTimer::singleShot(0, this, [this] {
        m_readPending = false;
        // Checked again because the desktop source may have been stopped, or a read may have taken
        // the changes, before the timer fired.
        if (m_counts && m_counts->hasChanges())
            emit readyRead();
    });
}

QByteArray NotificationBar::read(bool *ok)
{
    if (!m_counts)
        return m_pps->read(ok);
    const QVariantList entries = m_counts->takeChanges();
    if (entries.isEmpty()) {
        if (ok)
            *ok = false;
        return QByteArray();
    }
    const QVariantMap object{{QStringLiteral("dat"), entries}};
    // Wraps the changes as "@notifybar" holding a "dat" list, the shape the PPS object delivers;
    // encode sets ok.
    return PpsCodec::encode({{QStringLiteral("@notifybar"), object}}, ok);
}

int NotificationBar::error() const
{
    // Errors come from the PPS object even while the desktop source serves.
    return m_pps->error();
}

QString NotificationBar::errorString() const
{
    return m_pps->errorString();
}
