#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One invocation: a target (a bus name), an action text and payload bytes.
class InvokeRequest
{
public:
    InvokeRequest() = default;

    QString target() const { return m_target; }
    void setTarget(const QString &target) { m_target = target; }

    QString action() const { return m_action; }
    void setAction(const QString &action) { m_action = action; }

    QByteArray data() const { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }

private:
    QString m_target;
    QString m_action;
    QByteArray m_data;
};

Q_DECLARE_METATYPE(InvokeRequest)
