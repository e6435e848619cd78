#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

// Which link reaches the watch: the bridge application's UDP text link, or
// the Linux Pebble daemon, which owns the watch's Bluetooth link and lends
// it out on the session bus.
enum class WatchLinkMode { Auto, Talk2Watch, Daemon };

// "" and "auto" are Auto, "talk2watch" and "cobble" force a link; anything
// else is warned about once and taken as Auto.
WatchLinkMode watchLinkModeFromText(const QString &text);

// Follows the daemon's bus name in auto mode: the daemon is chosen while
// its name has an owner (or, at start-up, can be activated), the UDP link
// otherwise. Each change of choice is logged once.
class WatchLinkChoice : public QObject
{
    Q_OBJECT
public:
    WatchLinkChoice(WatchLinkMode mode, const QDBusConnection &bus, QObject *parent = nullptr);

    bool daemonChosen() const { return daemon; }

signals:
    void daemonChosenChanged(bool chosen);

private:
    void choose(bool useDaemon);

    QDBusServiceWatcher *watcher = nullptr;
    bool daemon = false;
    bool logged = false;
};
