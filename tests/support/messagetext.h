#pragma once

// Reads a bridge message text into its entries, keeping each value's text
// and type name, so that tests compare what went over the wire.

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

using Entry = QPair<QString, QString>; // value text, type name
using Entries = QMap<QString, Entry>;

inline QMap<QString, Entry> entriesOf(const QString &text)
{
    QMap<QString, Entry> entries;
    for (const QString &piece : text.split(QStringLiteral("$$"))) {
        const QStringList fields = piece.split(QStringLiteral("::"));
        if (fields.size() == 3)
            entries.insert(fields.at(0), Entry(fields.at(1), fields.at(2)));
    }
    return entries;
}

// The header must open the text, in this order.
inline bool hasHeader(const QString &text, const QString &type, const QString &category)
{
    return text.startsWith(QStringLiteral("EVENT_TYPE::") + type + QStringLiteral("::QString$$EVENT_CATEGORY::")
                           + category + QStringLiteral("::QString"));
}

inline Entry text(const QString &value)
{
    return Entry(value, QStringLiteral("QString"));
}
