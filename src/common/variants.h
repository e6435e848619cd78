#pragma once

#include <QVariant>
#include <QVariantList>

#include <cmath>
#include <limits>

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
