#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Whether the user's session is locked, from systemd-logind on the system
// bus: the session's LockedHint property, which screen lockers set, and its
// PropertiesChanged signal. The session is the one named by
// XDG_SESSION_ID, else the user's graphical ("display") session, else the
// session this process runs in; a user service belongs to none itself.
class LogindSession : public QObject
{
    Q_OBJECT
public:
    explicit LogindSession(QObject *parent = nullptr);

    // False when logind or the session cannot be found.
    bool start();
    bool isLocked() const { return m_locked; }
    QString sessionPath() const { return m_path; }

signals:
    void lockedChanged(bool locked);

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    QString findSession() const;
    void setLocked(bool locked);

    QString m_path;
    bool m_locked = false;
};
