/*
 * Converts between PPS object text and QVariantMap. decode splits the text into lines and strips
 * leading "[...]" qualifiers. It switches the current object on each "@name" line and hands each
 * "name:encoding:value" line to decodeValue, which picks plain UTF-8, C escapes, booleans, numbers
 * or JSON by the encoding. encode goes the other way through encodeAttribute, choosing an encoding
 * from the variant's type and writing lists and maps as compact JSON. Both directions reject the
 * whole input on the first line or value they cannot handle, returning an empty result with ok
 * false.
 */
#include "ppscodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>
#include <optional>

namespace PpsCodec {
namespace {

// ---- decoding -------------------------------------------------------------

QByteArray stripQualifiers(QByteArray line)
{
    // Removes each leading bracketed qualifier in turn, so "[n][x]a::1" becomes "a::1"; an
    // unclosed "[" stops the loop and leaves the rest of the line as it is.
    while (line.startsWith('[')) {
        const qsizetype close = line.indexOf(']');
        if (close < 0)
            break;
        line.remove(0, close + 1);
    }
    return line;
}

// Keeps integers in an int when they fit: 42 becomes an int, while 3000000000 is beyond the int
// range and stays a qlonglong.
QVariant numberFrom(qint64 value)
{
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return int(value);
    return qlonglong(value);
}

std::optional<QVariant> decodeNumber(const QByteArray &text)
{
    bool ok = false;
    const qlonglong integer = text.toLongLong(&ok, 10);
    if (ok)
        return numberFrom(integer);
    const double real = text.toDouble(&ok);
    // A non-finite result is refused, matching the encoder, which never writes one.
    if (!ok || !std::isfinite(real))
        return std::nullopt;
    return real;
}

std::optional<QString> unescapeC(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\\') {
            out.append(c);
            continue;
        }
        if (++i >= text.size())
            return std::nullopt; // a lone backslash at the end
        switch (const char e = text.at(i)) {
        case 'n': out.append('\n'); break;
        case 't': out.append('\t'); break;
        case 'r': out.append('\r'); break;
        case '0': out.append('\0'); break;
        case 'a': out.append('\a'); break;
        case 'b': out.append('\b'); break;
        case 'f': out.append('\f'); break;
        case 'v': out.append('\v'); break;
        // \x takes exactly two hex digits: "\x0a" gives a newline byte and moves i past both
        // digits, while "\x4" at the end or "\xzz" fails the whole value.
        case 'x': {
            const QByteArray hex = text.mid(i + 1, 2);
            bool ok = false;
            const int value = hex.toInt(&ok, 16);
            if (!ok || hex.size() != 2)
                return std::nullopt;
            out.append(char(value));
            i += 2;
            break;
        }
        default: out.append(e); break; // \\ \" \' and anything else stand for themselves
        }
    }
    // The bytes are read as UTF-8 only after unescaping, so a \x escape can supply one byte of a
    // multibyte character.
    return QString::fromUtf8(out);
}

std::optional<QVariant> fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return QVariant(value.toBool());
    case QJsonValue::String: return QVariant(value.toString());
    // When toVariant reports a LongLong the JSON number was integral, and numberFrom narrows it to
    // int when it fits; every other number stays a double.
    case QJsonValue::Double: {
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return numberFrom(v.toLongLong());
        return QVariant(value.toDouble());
    }
    // One undecodable element, such as a null inside an array or object, fails the whole value,
    // not just that element.
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &element : value.toArray()) {
            const auto decoded = fromJson(element);
            if (!decoded)
                return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const auto decoded = fromJson(it.value());
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    default: return std::nullopt; // null and undefined have no place in PPS
    }
}

std::optional<QVariant> decodeJson(const QByteArray &text)
{
    QJsonParseError error;
    // Wrapping the text in an array lets a bare scalar such as 5 or "x" parse, because
    // QJsonDocument accepts only an array or an object at the top. Requiring exactly one element
    // rejects text such as "1,2", which would otherwise read as two values.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "\n]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return std::nullopt;
    return fromJson(doc.array().first());
}

std::optional<QVariant> decodeValue(const QByteArray &encoding, const QByteArray &value)
{
    // An empty encoding ("name::value") takes the value verbatim as UTF-8, backslashes included.
    if (encoding.isEmpty())
        return QVariant(QString::fromUtf8(value));
    if (encoding == "c") {
        const auto text = unescapeC(value);
        return text ? std::optional<QVariant>(*text) : std::nullopt;
    }
    if (encoding == "b") {
        // Only the exact words true and false are booleans; "1" or "TRUE" make the line
        // unreadable.
        if (value == "true" || value == "false")
            return QVariant(value == "true");
        return std::nullopt;
    }
    if (encoding == "n")
        return decodeNumber(value);
    if (encoding == "json")
        return decodeJson(value);
    return std::nullopt;
}

// ---- encoding -------------------------------------------------------------

std::optional<QJsonValue> toJson(const QVariant &value);

bool isFiniteNumber(const QVariant &value)
{
    return value.typeId() != QMetaType::Double || std::isfinite(value.toDouble());
}

std::optional<QJsonValue> toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong: return QJsonValue(value.toLongLong());
    // UInt is widened to qint64, so values above the int range keep their magnitude.
    case QMetaType::UInt: return QJsonValue(qint64(value.toUInt()));
    case QMetaType::Double:
        if (!isFiniteNumber(value))
            return std::nullopt;
        return QJsonValue(value.toDouble());
    case QMetaType::QString: return QJsonValue(value.toString());
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &element : value.toList()) {
            const auto json = toJson(element);
            if (!json)
                return std::nullopt;
            array.append(*json);
        }
        return QJsonValue(array);
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const auto json = toJson(it.value());
            if (!json)
                return std::nullopt;
            object.insert(it.key(), *json);
        }
        return QJsonValue(object);
    }
    // Types with no JSON form, including an invalid QVariant, fail the whole conversion.
    default: return std::nullopt;
    }
}

QByteArray escapeC(const QString &text)
{
    QByteArray out;
    // Works on UTF-8 bytes. No byte of a multibyte character is a newline, NUL or backslash, so
    // those bytes pass through unchanged; only the three bytes unescapeC must see escaped are
    // rewritten.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

// A key must survive the trip through a line of text; the prefixes that
// start deletions, objects and qualifiers are ours to refuse as well, or the
// text would read back as something else.
bool isWritableKey(const QString &key)
{
    // decode treats one of these five characters followed by '@' as an object line, so a name like
    // "+@x" would read back as an object.
    const bool readsAsObject = key.size() > 1 && key.at(1) == QLatin1Char('@')
                               && QStringLiteral("+-#*|").contains(key.at(0));
    // A colon would end the name early, a newline would split the line, a leading '[' would be
    // stripped as a qualifier, and a leading '-' without a colon would read as a deletion.
    return !key.isEmpty() && !key.contains(QLatin1Char(':')) && !key.contains(QLatin1Char('\n'))
           && !key.startsWith(QLatin1Char('[')) && !key.startsWith(QLatin1Char('-')) && !readsAsObject;
}

std::optional<QByteArray> encodeAttribute(const QString &key, const QVariant &value)
{
    // isWritableName also refuses a leading '@', which would start an object line instead of an
    // attribute.
    if (!isWritableName(key))
        return std::nullopt;
    const QByteArray name = key.toUtf8();
    switch (value.typeId()) {
    case QMetaType::Bool: return name + ":b:" + (value.toBool() ? "true" : "false") + '\n';
    case QMetaType::Int:
    case QMetaType::LongLong:
    // Every integer type is written in decimal through toString, which decodeNumber reads back as
    // an int or a qlonglong.
    case QMetaType::UInt: return name + ":n:" + value.toString().toUtf8() + '\n';
    case QMetaType::Double:
        if (!isFiniteNumber(value))
            return std::nullopt;
        // Uses the shortest form that reads back as the same double, so 0.1 is written as "0.1".
        return name + ":n:" + QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest) + '\n';
    case QMetaType::QString: {
        const QString text = value.toString();
        // Only text with a newline or NUL needs the c encoding; anything else is written raw,
        // since an empty encoding is read verbatim. Under key t, "a\nb" becomes "t:c:a\nb" with
        // the newline escaped.
        if (text.contains(QLatin1Char('\n')) || text.contains(QChar(0)))
            return name + ":c:" + escapeC(text) + '\n';
        return name + "::" + text.toUtf8() + '\n';
    }
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap: {
        const auto json = toJson(value);
        if (!json)
            return std::nullopt;
        // Compact JSON keeps the value on one line; the document is built as an array or an object
        // to match the converted value.
        const QJsonDocument doc = json->isArray() ? QJsonDocument(json->toArray()) : QJsonDocument(json->toObject());
        return name + ":json:" + doc.toJson(QJsonDocument::Compact) + '\n';
    }
    default: return std::nullopt;
    }
}

} // namespace

QVariantMap decode(const QByteArray &text, bool *ok)
{
    if (ok)
        *ok = false;
    QVariantMap result;
    QString object;  // the current "@name" key; empty before the first one
    QVariantMap attributes;
    // Merges the collected attributes into the current object, so a second "@name" block with the
    // same name adds to the first instead of replacing it; for the same attribute the later value
    // wins.
    const auto flush = [&] {
        if (object.isEmpty())
            return;
        QVariantMap merged = result.value(object).toMap();
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            merged.insert(it.key(), it.value());
        result.insert(object, merged);
        attributes.clear();
    };

    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = stripQualifiers(rawLine);
        if (line.isEmpty())
            continue;
        const qsizetype at = line.indexOf('@');
        // An object line is "@name", or one of "+-#*|" followed by '@'; the prefix is dropped, so
        // "+@foo" and "@foo" both open the key "@foo".
        if (at == 0 || (at == 1 && QByteArray("+-#*|").contains(line.at(0)))) {
            flush();
            object = QString::fromUtf8(line.mid(at));
            if (!result.contains(object))
                result.insert(object, QVariantMap());
            continue;
        }
        // Lines before the first object line become top-level attributes of the result.
        QVariantMap &target = object.isEmpty() ? result : attributes;
        const qsizetype first = line.indexOf(':');
        // A "-name" line without a colon is a deletion, recorded as an empty map under "name".
        if (line.startsWith('-') && first < 0) {
            target.insert(QString::fromUtf8(line.mid(1)), QVariantMap());
            continue;
        }
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        // A colon at position 0 (no name) or a missing second colon makes the line unreadable, and
        // the whole decode fails with an empty map.
        if (first <= 0 || second < 0)
            return QVariantMap();
        // For "x:n:5" the encoding is the "n" between the two colons and the value is everything
        // after the second colon, so any further colons belong to the value.
        const auto value = decodeValue(line.mid(first + 1, second - first - 1), line.mid(second + 1));
        if (!value)
            return QVariantMap();
        target.insert(QString::fromUtf8(line.left(first)), *value);
    }
    flush();
    if (ok)
        *ok = true;
    return result;
}

bool isWritableName(const QString &name)
{
    return isWritableKey(name) && !name.startsWith(QLatin1Char('@'));
}

QByteArray encode(const QVariantMap &map, bool *ok)
{
    if (ok)
        *ok = false;
    // Attributes outside any object come first: after an "@name" line they
    // would read back as that object's attributes.
    QByteArray plain;
    QByteArray objects;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Only an "@" key holding a map is written as an object; an "@" key with any other value
        // falls through to encodeAttribute, which refuses it.
        if (it.key().startsWith(QLatin1Char('@')) && it.value().typeId() == QMetaType::QVariantMap) {
            // The name after '@' must itself be a writable key, so "@" alone or "@a:b" fails the
            // whole encode.
            if (!isWritableKey(it.key().mid(1)))
                return QByteArray();
            objects += it.key().toUtf8() + '\n';
            const QVariantMap attributes = it.value().toMap();
            for (auto a = attributes.cbegin(); a != attributes.cend(); ++a) {
                const auto line = encodeAttribute(a.key(), a.value());
                if (!line)
                    return QByteArray();
                objects += *line;
            }
            continue;
        }
        const auto line = encodeAttribute(it.key(), it.value());
        if (!line)
            return QByteArray();
        plain += *line;
    }
    if (ok)
        *ok = true;
    // QVariantMap iterates in ascending key order, so keys come out sorted within each part.
    return plain + objects;
}

} // namespace PpsCodec
