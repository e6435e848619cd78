#pragma once

#include "invokerequest.h"

#include <QObject>
#include <QString>

// A notification shown to the user through the desktop's notification
// server (org.freedesktop.Notifications on the session bus). An attached
// invocation request is offered as the notification's action; choosing it
// sends the request to its target. Without a notification server the
// notification's text is logged instead.
class Notification : public QObject
{
    Q_OBJECT
public:
    explicit Notification(QObject *parent = nullptr);
    ~Notification() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString body() const { return m_body; }
    void setBody(const QString &body) { m_body = body; }
    InvokeRequest invokeRequest() const { return m_invokeRequest; }
    void setInvokeRequest(const InvokeRequest &request);

    // Shows the notification, replacing what this object showed before.
    void notify();

    // Desktop notifications keep no sound, vibration or light once shown,
    // so there is nothing lasting to clear; kept for the callers' sake.
    static void clearEffectsForAll();
    // Closes every notification this process has shown.
    static void deleteAllFromInbox();

signals:
    // The notification is with the server (or could not be shown): this
    // object may go; the server keeps showing it.
    void finished();

private:
    friend class NotificationServer;
    void onShown(uint id);
    void actionInvoked();

    QString m_title;
    QString m_body;
    InvokeRequest m_invokeRequest;
    bool m_hasInvokeRequest = false;
    uint m_id = 0;
};
