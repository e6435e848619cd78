#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

using AccountKey = qint64;
using ConversationKey = QString;
using MessageKey = qint64;

// What changed about a message; the service only logs its validity.
class MessageUpdate
{
public:
    MessageUpdate() = default;
    explicit MessageUpdate(bool valid) : m_valid(valid) {}
    bool isValid() const { return m_valid; }

private:
    bool m_valid = false;
};

Q_DECLARE_METATYPE(MessageUpdate)

class PpsObject;

// Reports changes of messages in the device's message store, read from the
// PPS object "services/pim/messages": each change of its "update"
// attribute (a JSON object with "accountId", "conversationId", "messageId"
// and "valid") is one update.
class MessageService : public QObject
{
    Q_OBJECT
public:
    explicit MessageService(QObject *parent = nullptr, const QString &ppsPath = QString());

    // True while someone listens to messageUpdated.
    bool isWatched() const;

signals:
    void messageUpdated(AccountKey accountId, ConversationKey conversationId,
                        MessageKey messageId, MessageUpdate data);

private:
    void onPpsReadyRead();

    PpsObject *m_pps = nullptr;
};
