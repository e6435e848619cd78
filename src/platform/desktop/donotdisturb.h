#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QDBusServiceWatcher;

// The notification server's do-not-disturb state, where the server shows
// it on the bus: the "Inhibited" property of org.freedesktop.Notifications
// (KDE Plasma's server has it) and its PropertiesChanged. Off while the
// server has no such property or is not running.
class DoNotDisturb : public QObject
{
    Q_OBJECT
public:
    explicit DoNotDisturb(QObject *parent = nullptr);

    // Whether the server shows the state now; a server that starts later
    // is asked then.
    bool start();
    bool isOn() const { return m_on; }

signals:
    void stateChanged(bool on);

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    bool query();
    void setOn(bool on);

    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_on = false;
};
