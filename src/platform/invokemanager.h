#pragma once

#include "invokerequest.h"

#include <QObject>

class InvokeAdaptor;

// Invocation requests over the D-Bus session bus. The service owns the bus
// name equal to its invocation target and exports, at "/", the interface of
// the same name with one method Invoke(s action, ay data). Outgoing requests
// call that method on the target's bus name.
class InvokeManager : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kObjectPath = "/";
    static constexpr const char *kMethod = "Invoke";

    // Registers `serviceName` on the session bus. An empty name only makes
    // outgoing requests possible.
    explicit InvokeManager(QObject *parent = nullptr,
                           const QString &serviceName = QStringLiteral("com.Quorvex.GlimmoraService"));
    ~InvokeManager() override;

    // True when incoming requests can arrive.
    bool isListening() const { return m_listening; }

    // Sends a request to its target without waiting for an answer. Returns
    // false when no session bus is available.
    bool invoke(const InvokeRequest &request);

signals:
    void invoked(const InvokeRequest &request);

private:
    friend class InvokeAdaptor;
    void deliver(const QString &action, const QByteArray &data);

    QString m_serviceName;
    bool m_listening = false;
};
