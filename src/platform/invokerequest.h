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

    // Kept for the target's sake; the D-Bus transport carries only the
    // action and the data.
    QString mimeType() const { return m_mimeType; }
    void setMimeType(const QString &mimeType) { m_mimeType = mimeType; }
    QString uri() const { return m_uri; }
    void setUri(const QString &uri) { m_uri = uri; }

private:
    QString m_mimeType;
    QString m_uri;
    QString m_target;
    QString m_action;
    QByteArray m_data;
};

Q_DECLARE_METATYPE(InvokeRequest)
