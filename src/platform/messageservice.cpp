/*
 * Turns changes of a PPS object into messageUpdated signals. The constructor opens the object with
 * the wait and delta options and reads away its current content. Each later readyRead is decoded,
 * the "update" map under "@messages" is taken, and keyOf turns its accountId and messageId into
 * whole numbers. The signal then carries them with the conversation id and the validity flag. With
 * an empty path nothing is opened and the signal never fires.
 */
#include "messageservice.h"

#include "common/logging.h"
#include "pps/ppsobject.h"

#include <QMetaMethod>

#include <cmath>
#include <optional>

namespace {
// A whole number, as JSON numbers or numeric texts carry it.
std::optional<qint64> keyOf(const QVariant &value)
{
    // Texts must parse whole, so "17" gives 17 and "17a" gives none. A double counts only when it
    // is finite, integral and below 9e15 in size: 42.0 gives 42, while 42.5, NaN and 1e16 give
    // none. Booleans and any other type give none.
    bool ok = false;
    if (value.typeId() == QMetaType::QString) {
        const qint64 key = value.toString().toLongLong(&ok);
        return ok ? std::optional<qint64>(key) : std::nullopt;
    }
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9e15)
            return qint64(d);
    }
    return std::nullopt;
}
} // namespace

MessageService::MessageService(QObject *parent, const QString &ppsPath)
    : QObject(parent)
{
    if (ppsPath.isEmpty())
        return;
    m_pps = new PpsObject(ppsPath + QStringLiteral("?wait,delta"), this);
    connect(m_pps, &PpsObject::readyRead, this, &MessageService::onPpsReadyRead);
    if (!m_pps->open()) {
        // Whatever a publisher that starts later writes is news.
        qCInfo(lcPlatform).noquote() << "No message updates at" << ppsPath << "yet - waiting for the object";
        m_pps->openWhenCreated();
        return;
    }
    // What the object held before this start is no news.
    m_pps->read();
}

bool MessageService::isWatched() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&MessageService::messageUpdated));
}

void MessageService::onPpsReadyRead()
{
    bool ok = false;
    const QByteArray text = m_pps->read(&ok);
    if (!ok)
        return;
    // A missing "@messages" or "update" yields an empty map, and the contains check below turns it
    // away.
    const QVariantMap object = PpsObject::decode(text, &ok).value(QStringLiteral("@messages")).toMap();
    if (!ok) {
        qCInfo(lcPlatform) << "Ignoring a message update that is not valid PPS text";
        return;
    }
    if (!object.contains(QStringLiteral("update")))
        return;
    const QVariantMap update = object.value(QStringLiteral("update")).toMap();
    const auto account = keyOf(update.value(QStringLiteral("accountId")));
    const auto message = keyOf(update.value(QStringLiteral("messageId")));
    if (!account || !message) {
        qCInfo(lcPlatform) << "Ignoring a message update without numeric accountId and messageId:" << update;
        return;
    }
    // An update without a "valid" entry counts as valid.
    const QVariant valid = update.value(QStringLiteral("valid"), true);
    emit messageUpdated(*account, update.value(QStringLiteral("conversationId")).toString(), *message,
                        MessageUpdate(valid.toBool()));
}
