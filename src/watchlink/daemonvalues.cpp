/*
 * Converts AppMessage dictionaries between the service's form (decimal string keys to QVariant)
 * and the Pebble daemon's D-Bus form (integer keys to tagged variants). The streaming operators
 * marshal each DaemonValue as a (tag, variant) structure, and registerTypes must run before either
 * dictionary type crosses the bus. On the way out, toDaemon maps every number and boolean to a
 * clamped i32 and drops only the entries it cannot send. On the way in, fromDaemon checks each
 * entry's tag against its payload type and rejects the whole dictionary on the first mismatch.
 */
#include "daemonvalues.h"

#include "common/wiretext.h"

#include <QDBusMetaType>

#include <algorithm>
#include <cmath>
#include <limits>

QDBusArgument &operator<<(QDBusArgument &argument, const DaemonValue &value)
{
    argument.beginStructure();
    // Tag first, then payload, matching the (sv) part of the a{i(sv)} signature; operator>> reads
    // in the same order.
    argument << value.tag << value.payload;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DaemonValue &value)
{
    argument.beginStructure();
    argument >> value.tag >> value.payload;
    argument.endStructure();
    return argument;
}

namespace DaemonValues {

namespace {

const QString kI32 = QStringLiteral("i32");
const QString kStr = QStringLiteral("str");

DaemonValue tagged(const QString &tag, const QVariant &payload)
{
    return DaemonValue{tag, QDBusVariant(payload)};
}

qint32 clampedToInt32(qint64 value)
{
    // Saturates instead of wrapping: 3000000000 becomes 2147483647 and -3000000000 becomes
    // -2147483648.
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

bool isSignedTag(const QString &tag)
{
    return tag == QLatin1String("i8") || tag == QLatin1String("i16") || tag == QLatin1String("i32")
           || tag == QLatin1String("int");
}

bool isUnsignedTag(const QString &tag)
{
    return tag == QLatin1String("u8") || tag == QLatin1String("u16") || tag == QLatin1String("u32")
           || tag == QLatin1String("uint");
}

// Narrows a received integer to its tag's width, as the watch stores it.
qint64 narrowed(const QString &tag, qint64 value)
{
    // The casts keep only the low bits, as the watch's narrow field would: with tag u8, 300
    // becomes 44, and with tag i8, 200 becomes -56. Tags u32, uint, i32 and int pass through
    // unchanged.
    if (tag == QLatin1String("u8"))
        return quint8(value);
    if (tag == QLatin1String("u16"))
        return quint16(value);
    if (tag == QLatin1String("i8"))
        return qint8(value);
    if (tag == QLatin1String("i16"))
        return qint16(value);
    return value;
}

std::optional<QVariant> fromDaemonValue(const DaemonValue &value, QString *problem)
{
    const QVariant payload = value.payload.variant();
    const int type = payload.metaType().id();
    if (isSignedTag(value.tag)) {
        if (type != QMetaType::Int) {
            *problem = QStringLiteral("tag %1 carries a %2, not a 32-bit integer").arg(value.tag, payload.typeName());
            return std::nullopt;
        }
        return QVariant(int(narrowed(value.tag, payload.toInt())));
    }
    if (isUnsignedTag(value.tag)) {
        if (type != QMetaType::UInt) {
            *problem = QStringLiteral("tag %1 carries a %2, not an unsigned 32-bit integer")
                           .arg(value.tag, payload.typeName());
            return std::nullopt;
        }
        // A u32 value up to 4294967295 fits in a qint64, so the check below sees values past int's
        // range instead of letting them wrap negative.
        const qint64 number = narrowed(value.tag, payload.toUInt());
        if (number > std::numeric_limits<int>::max()) {
            *problem = QStringLiteral("%1 is past what the service reads").arg(number);
            return std::nullopt;
        }
        return QVariant(int(number));
    }
    if (value.tag == kStr) {
        if (type != QMetaType::QString) {
            *problem = QStringLiteral("tag str carries a %1").arg(payload.typeName());
            return std::nullopt;
        }
        const QByteArray utf8 = payload.toString().toUtf8();
        if (utf8.size() > kMaxTextBytes) {
            *problem = QStringLiteral("a text of %1 bytes (at most %2)").arg(utf8.size()).arg(kMaxTextBytes);
            return std::nullopt;
        }
        // Each UTF-8 byte becomes one character, so "é" (two bytes) arrives as two wire
        // characters, the form the service's text road uses.
        return QVariant(QString::fromLatin1(utf8));
    }
    if (value.tag == QLatin1String("bytes")) {
        *problem = QStringLiteral("a bytes value, which our watchface never sends");
        return std::nullopt;
    }
    *problem = QStringLiteral("the unknown tag \"%1\"").arg(value.tag.left(32));
    return std::nullopt;
}

} // namespace

void registerTypes()
{
    // A function-local static is initialized once, even under concurrent first calls, so the two
    // registrations happen a single time.
    static const bool registered = [] {
        qDBusRegisterMetaType<DaemonValue>();
        qDBusRegisterMetaType<DaemonDictionary>();
        return true;
    }();
    Q_UNUSED(registered);
}

std::optional<DaemonValue> toDaemon(const QVariant &value, QString *problem)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        // Wire characters go back to their bytes and are read as UTF-8, so the daemon gets real
        // text rather than one character per byte.
        return tagged(kStr, QString::fromUtf8(WireText::toBytes(value.toString())));
    case QMetaType::Bool:
        return tagged(kI32, qint32(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return tagged(kI32, clampedToInt32(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned 64-bit values are capped at INT32_MAX before the signed conversion, so a huge
        // value cannot turn negative in qint64.
        return tagged(kI32, clampedToInt32(qint64(qMin<quint64>(value.toULongLong(), quint64(INT32_MAX)))));
    case QMetaType::Double:
    case QMetaType::Float:
        // NaN and the infinities fall through to the refusal below. Finite values round to nearest
        // with halves away from zero, so 2.5 sends 3 and -2.5 sends -3.
        if (std::isfinite(value.toDouble()))
            return tagged(kI32, clampedToInt32(qint64(std::clamp(std::round(value.toDouble()), -2147483648.0, 2147483647.0))));
        break;
    default:
        break;
    }
    if (problem)
        *problem = QStringLiteral("a %1 value cannot go to the watch").arg(value.typeName());
    return std::nullopt;
}

DaemonDictionary toDaemon(const QHash<QString, QVariant> &values, QStringList *problems)
{
    DaemonDictionary out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        bool numeric = false;
        const int key = it.key().toInt(&numeric);
        QString problem;
        // Keys must be non-negative decimal integers: "3" becomes key 3, while "-1" or "title" is
        // skipped and named in problems.
        if (!numeric || key < 0) {
            problem = QStringLiteral("the key \"%1\" is not a watch key").arg(it.key());
        } else if (const std::optional<DaemonValue> value = toDaemon(it.value(), &problem)) {
            out.insert(key, *value);
            continue;
        }
        if (problems)
            *problems << QStringLiteral("%1: %2").arg(it.key(), problem);
    }
    return out;
}

std::optional<QHash<QString, QVariant>> fromDaemon(const DaemonDictionary &dictionary, QString *problem)
{
    QString reason;
    QHash<QString, QVariant> out;
    // Unlike toDaemon, one bad entry fails the whole dictionary, so a partly understood message
    // never reaches the service.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (it.key() < 0) {
            reason = QStringLiteral("a negative key");
        } else if (const std::optional<QVariant> value = fromDaemonValue(it.value(), &reason)) {
            out.insert(QString::number(it.key()), *value);
            continue;
        }
        if (problem)
            *problem = QStringLiteral("key %1: %2").arg(it.key()).arg(reason);
        return std::nullopt;
    }
    return out;
}

} // namespace DaemonValues
