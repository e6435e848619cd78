#pragma once

// The Pebble daemon's AppMessage dictionary on the bus: a{i(sv)}, each value a
// (tag, payload) pair so that the integer width survives the hop. Tags:
// u8 u16 u32 i8 i16 i32 uint int str bytes.

#include <QDBusArgument>
#include <QDBusVariant>
#include <QHash>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

struct DaemonValue
{
    QString tag;
    QDBusVariant payload;
};
Q_DECLARE_METATYPE(DaemonValue)

using DaemonDictionary = QMap<int, DaemonValue>;
Q_DECLARE_METATYPE(DaemonDictionary)

QDBusArgument &operator<<(QDBusArgument &argument, const DaemonValue &value);
const QDBusArgument &operator>>(const QDBusArgument &argument, DaemonValue &value);

namespace DaemonValues {

// Registers the types with Qt's D-Bus module; safe to call more than once.
void registerTypes();

// The D-Bus signature of a dictionary.
inline constexpr const char *kDictionarySignature = "a{i(sv)}";

// A watch text is at most this long in UTF-8 (a watchface's inbox is a few
// hundred bytes; anything near this is not a real message).
constexpr int kMaxTextBytes = 2048;

// One value of the service's dictionary for the daemon. Integers and
// booleans go as "i32", which a watchface reads right whatever width it
// asks for; texts go as "str". Texts arrive as wire characters (their UTF-8
// bytes, one character each) and leave as real UTF-8. Nullopt for a value
// that cannot travel, with the reason in `problem`.
std::optional<DaemonValue> toDaemon(const QVariant &value, QString *problem = nullptr);

// The service's dictionary ("0" to "16" -> value) for SendAppMessage.
// Entries that cannot travel are left out and named in `problems`.
DaemonDictionary toDaemon(const QHash<QString, QVariant> &values, QStringList *problems = nullptr);

// A dictionary from the watch, as the service's AppMessage road takes it:
// decimal keys, integers as int, texts as wire characters. The whole
// dictionary is refused (nullopt, reason in `problem`) when any entry is
// not something our watchface sends: a negative key, an unknown tag, a
// bytes value, a payload of the wrong type or a text past kMaxTextBytes.
std::optional<QHash<QString, QVariant>> fromDaemon(const DaemonDictionary &dictionary, QString *problem = nullptr);

} // namespace DaemonValues
