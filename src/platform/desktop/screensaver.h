#pragma once

#include <QObject>
#include <QString>

class QDBusServiceWatcher;

// Whether the screen is locked, from the session bus's screen saver:
// org.freedesktop.ScreenSaver (KDE and others) or org.gnome.ScreenSaver
// (GNOME, Phosh), whichever is there: GetActive and ActiveChanged. A screen
// saver that starts later is taken up then; one that leaves counts as
// unlocked.
class ScreenSaver : public QObject
{
    Q_OBJECT
public:
    explicit ScreenSaver(QObject *parent = nullptr);

    // Whether a screen saver is on the bus now. Either way, one that
    // registers later is followed.
    bool start();
    bool isActive() const { return m_active; }
    QString serviceName() const { return m_service; }

signals:
    void activeChanged(bool active);

private slots:
    void onActiveChanged(bool active);

private:
    bool follow(const QString &service);
    void onServiceUnregistered(const QString &service);
    void setActive(bool active);

    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_service;
    bool m_active = false;
};
