/*
 * Turns an event type, a category and key/value pairs into the bridge's text and back, through the
 * same two separators. isValid checks the shape that deserialize expects, and convertToVariant
 * rebuilds each value from the type name its entry carries.
 */
#include "serializer.h"

Serializer::Serializer(QObject *parent)
    : QObject(parent), fieldSeparator(QStringLiteral("::")), entrySeparator(QStringLiteral("$$"))
{
}

QString Serializer::serialize(const QString &_eventType, const QString &_eventCategory,
                              const QHash<QString, QVariant> &_values) const
{
    // The two event entries always come first and the rest follow in QHash order, which is
    // unspecified. For example, key "uuid" with QString "abc" becomes "uuid::abc::QString".
    QStringList entries;
    entries.reserve(_values.size() + 2);
    const auto entry = [this](const QString &key, const QVariant &value) {
        return key + fieldSeparator + value.toString() + fieldSeparator
               + QString::fromLatin1(value.typeName() ? value.typeName() : "");
    };
    entries << entry(QStringLiteral("EVENT_TYPE"), _eventType)
            << entry(QStringLiteral("EVENT_CATEGORY"), _eventCategory);
    for (auto it = _values.cbegin(); it != _values.cend(); ++it)
        entries << entry(it.key(), it.value());
    return entries.join(entrySeparator);
}

QString Serializer::serialize(const QString &_eventType, const QString &_eventCategory, const QStringList &_keys,
                              const QVariantList &_values) const
{
    QHash<QString, QVariant> map;
    // Pairing stops at the shorter list, and a repeated key keeps its last value.
    for (qsizetype i = 0; i < _keys.size() && i < _values.size(); ++i)
        map.insert(_keys.at(i), _values.at(i));
    return serialize(_eventType, _eventCategory, map);
}

bool Serializer::isValid(const QString &_data) const
{
    // An empty string splits into one piece with a single field, so it is invalid; a "::" inside a
    // value gives more than three fields.
    const QStringList pieces = _data.split(entrySeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &piece : pieces) {
        if (piece.split(fieldSeparator, Qt::KeepEmptyParts).size() != 3)
            return false;
    }
    return true;
}

QHash<QString, QVariant> Serializer::deserialize(const QString &_data) const
{
    QHash<QString, QVariant> map;
    const QStringList pieces = _data.split(entrySeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &piece : pieces) {
        const QStringList fields = piece.split(fieldSeparator, Qt::KeepEmptyParts);
        // A malformed entry is skipped without failing the rest; EVENT_TYPE and EVENT_CATEGORY
        // stay in the result.
        if (fields.size() == 3)
            map.insert(fields.at(0), convertToVariant(fields.at(1), fields.at(2)));
    }
    return map;
}

QVariant Serializer::convertToVariant(const QString &_value, const QString &_type) const
{
    if (_type == QLatin1String("QString"))
        return _value;
    if (_type == QLatin1String("int") || _type == QLatin1String("uint"))
        return _value.toInt(nullptr, 10); // 0 when not a number in range
    if (_type == QLatin1String("double"))
        return _value.toDouble();
    // Yields the int 1 or 0, not a bool; an unknown type name gives an invalid QVariant.
    if (_type == QLatin1String("bool"))
        return _value == QLatin1String("true") ? 1 : 0;
    return QVariant();
}
