#pragma once

#include <QObject>

struct _GSettings;

// Do-not-disturb as GNOME Shell and Phosh keep it: the GSettings key
// "show-banners" of org.gnome.desktop.notifications, false while the user
// wants no banners. Read through GIO, so that whatever backend the session
// uses (dconf, a keyfile) is honoured; Qt's event loop on Linux runs GLib's
// main context, which delivers the key's "changed" signal.
class NotificationBanners : public QObject
{
    Q_OBJECT
public:
    explicit NotificationBanners(QObject *parent = nullptr);
    ~NotificationBanners() override;

    // False, with nothing read, when the schema is not installed.
    bool start();
    bool isDoNotDisturb() const { return m_doNotDisturb; }

signals:
    void doNotDisturbChanged(bool on);

private:
    static void onChanged(_GSettings *settings, const char *key, void *self);
    void read();

    _GSettings *m_settings = nullptr;
    unsigned long m_handler = 0;
    bool m_doNotDisturb = false;
};
