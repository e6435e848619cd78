#pragma once

#include "invokerequest.h"

#include <QObject>
#include <QStringList>

class InvokeAdaptor;

// The answer to a query for invocation targets: which of the asked-for
// targets are present. `finished` is emitted once, from the event loop.
class InvokeQueryTargetsReply : public QObject
{
    Q_OBJECT
public:
    explicit InvokeQueryTargetsReply(QObject *parent = nullptr);

    // 0 when the query succeeded.
    int error() const;
    QStringList targets() const;

    void finish(int error, const QStringList &targets);

signals:
    void finished();

private:
    int m_error = 0;
    QStringList m_targets;
};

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

    // Asks which of the named targets can be reached. The reply is a child
    // of the manager; its receiver deletes it.
    InvokeQueryTargetsReply *queryTargets(const QStringList &candidates);

signals:
    void invoked(const InvokeRequest &request);

private:
    friend class InvokeAdaptor;
    void deliver(const QString &action, const QByteArray &data);

    QString m_serviceName;
    bool m_listening = false;
};
