/*
 * Turns the configured link text into a mode and, in auto mode, follows the daemon's bus name to
 * pick between the daemon link and the UDP link. The constructor either fixes the choice once or
 * starts a service watcher whose owner changes all go through choose(). choose() keeps the daemon
 * and logged flags: the first call records and logs the start-up choice, and later calls log and
 * emit daemonChosenChanged only when the choice actually changes.
 */
#include "watchlinkchoice.h"

#include "common/logging.h"
#include "pebbledaemonlink.h"
#include "platform/platformbackend.h"

#include <QDBusServiceWatcher>

WatchLinkMode watchLinkModeFromText(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("auto"))
        return WatchLinkMode::Auto;
    if (text == QLatin1String("talk2watch"))
        return WatchLinkMode::Talk2Watch;
    if (text == QLatin1String("cobble"))
        return WatchLinkMode::Daemon;
    // A function-local static means the warning is printed at most once per process, however often
    // bad text is parsed.
    static bool warned = false;
    if (!warned) {
        warned = true;
        qCWarning(lcWatchLink).noquote() << "GLIMMORA_WATCH_LINK is" << text
                                         << "- expected talk2watch, cobble or auto; choosing automatically";
    }
    return WatchLinkMode::Auto;
}

WatchLinkChoice::WatchLinkChoice(WatchLinkMode mode, const QDBusConnection &bus, QObject *parent) : QObject(parent)
{
    if (mode != WatchLinkMode::Auto) {
        choose(mode == WatchLinkMode::Daemon);
        return;
    }
    watcher = new QDBusServiceWatcher(PebbleDaemonLink::kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { choose(!newOwner.isEmpty()); });
    choose(busCanServe(bus, PebbleDaemonLink::kService));
}

void WatchLinkChoice::choose(bool useDaemon)
{
    // On the first call logged is false, so the choice is always recorded; after that, a repeat of
    // the current choice is dropped.
    if (logged && useDaemon == daemon)
        return;
    // This is read before logged is set, so the first choice is logged but never emitted as a
    // change.
    const bool changed = logged;
    daemon = useDaemon;
    logged = true;
    if (daemon)
        qCInfo(lcWatchLink).noquote() << "Watch link: the Pebble daemon" << PebbleDaemonLink::kService
                                      << "on the session bus";
    else
        qCInfo(lcWatchLink).noquote() << "Watch link: Talk2Watch over UDP on 127.0.0.1";
    if (changed)
        emit daemonChosenChanged(daemon);
}
