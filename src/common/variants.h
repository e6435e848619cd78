#pragma once

#include <QVariant>
#include <QVariantList>

#include <cmath>
#include <limits>
#include <optional>

// The list a stored value holds; a value that is no list gives none.
inline QVariantList listOrEmpty(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList)
        return value.toList();
    return QVariantList();
}

// A number truncated toward zero to an int; beyond the int range it stops at
// the range's ends, and what is no finite number gives 0.
inline int truncatedToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

// A whole number as 64-bit integer: a JSON number without fraction inside
// the qint64 range, or a text that reads as one; nothing otherwise.
inline std::optional<qint64> wholeNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        // 2^63 is the first double beyond the range.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? wholeNumber(QVariant(d)) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}
