#pragma once

#include <QVariant>
#include <QVariantList>

// The list a stored value holds; a value that is no list gives none.
inline QVariantList listOrEmpty(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList)
        return value.toList();
    return QVariantList();
}
