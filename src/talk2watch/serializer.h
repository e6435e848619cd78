#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// The bridge application's message text: entries joined by "$$", each entry
// "key::value::typename". The first two entries are EVENT_TYPE and
// EVENT_CATEGORY. There is no escaping: "::" or "$$" inside a key or value
// cannot be carried.
class Serializer : public QObject
{
    Q_OBJECT
public:
    explicit Serializer(QObject *parent = nullptr);

    QString serialize(const QString &_eventType, const QString &_eventCategory,
                      const QHash<QString, QVariant> &_values) const;
    QString serialize(const QString &_eventType, const QString &_eventCategory, const QStringList &_keys,
                      const QVariantList &_values) const;

    bool isValid(const QString &_data) const;
    QHash<QString, QVariant> deserialize(const QString &_data) const;
    QVariant convertToVariant(const QString &_value, const QString &_type) const;

private:
    const QString fieldSeparator;
    const QString entrySeparator;
};
