#pragma once

#include "platformbackend.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class NotificationCounts;
class NotificationMonitor;
class PpsObject;

// The notification bar's account entries, read as the PPS object
// "services/pim/notifybar" delivers them ("@notifybar" with a "dat" list of
// accounts; with "?delta", only what changed since the last read). The
// source is the hub's PPS object when it exists, else the desktop
// notifications seen on the session bus, counted per application; the
// reader cannot tell them apart. A PPS object that appears later takes over.
class NotificationBar : public QObject
{
    Q_OBJECT
public:
    // `ppsPath` as for PpsObject, options after "?" included.
    NotificationBar(const QString &ppsPath, PlatformBackend backend, QObject *parent = nullptr);
    ~NotificationBar() override;

    // False, with error() and errorString() set, when no source serves the
    // entries yet; the PPS object is then opened as soon as it appears.
    bool open();
    int error() const;
    QString errorString() const;

    // The pending text; ok is false (and the text empty) when there is none.
    QByteArray read(bool *ok = nullptr);

signals:
    void readyRead();

private:
    bool startDesktop();
    void startDesktopWhenServed();
    void stopDesktop();
    void onPpsOpened();
    void onCountsChanged();

    PlatformBackend m_backend;
    PpsObject *m_pps = nullptr;
    NotificationMonitor *m_monitor = nullptr;
    NotificationCounts *m_counts = nullptr;
    bool m_readPending = false;
};
