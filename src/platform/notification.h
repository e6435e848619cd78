#pragma once

#include "invokerequest.h"

#include <QObject>
#include <QString>

// A notification shown to the user.
class Notification : public QObject
{
    Q_OBJECT
public:
    explicit Notification(QObject *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString body() const { return m_body; }
    void setBody(const QString &body) { m_body = body; }
    InvokeRequest invokeRequest() const { return m_invokeRequest; }
    void setInvokeRequest(const InvokeRequest &request) { m_invokeRequest = request; }

    void notify();

    static void clearEffectsForAll();
    static void deleteAllFromInbox();

private:
    QString m_title;
    QString m_body;
    InvokeRequest m_invokeRequest;
};
