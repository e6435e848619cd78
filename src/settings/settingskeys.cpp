#include "settingskeys.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace SettingKeys {

const QList<Key> &all()
{
    static const QList<Key> keys = {
        {"weatherServiceDropDown", Type::Number,
         "weather provider: 0 OpenWeatherMap, 1 Yahoo, 2 Dark Sky, 4 Open-Meteo (no key needed)",
         "WEATHER_SERVICE_CHANGED"},
        {"gpsOrPlaceDropDown", Type::Text, "\"GPS\" for the position, anything else for placeSelected", ""},
        {"placeSelected", Type::Text, "a place: \"latitude,longitude\" or a name such as \"Munich, Germany\"",
         "NEW_PLACE_SELECTED"},
        {"showWeatherDropDown", Type::Bool, "show the weather in a slot", "SHOW_WEATHER"},
        {"celsiusOrFarenheitDropDown", Type::Text, "\"celsius\" or anything else for Fahrenheit", ""},
        {"showCalendarDropDown", Type::Bool, "show the number of coming calendar events", "SHOW_CALENDAR_CHANGED"},
        {"calendarMinutesToCheck", Type::Number, "minutes ahead the calendar is searched; -1 until midnight",
         "CALENDAR_MINUTES_TO_CHECK_CHANGED"},
        {"hideReadAccountsDropDown", Type::Bool, "hide accounts without unread items", ""},
        {"autoChangeWatchfaceDropDown", Type::Bool, "switch the watchface variant by the number of items", ""},
        {"vibrateOnUnreadDropDown", Type::Text, "\"all\", \"first\" or \"disabled\"", ""},
        {"disableVibeIfScreenIsOnDropDown", Type::Bool, "no vibration while the phone is unlocked", ""},
        {"numberOfVibrationsDropDown", Type::Number, "vibrations per alert", ""},
        {"wristShakeEnabledDropDown", Type::Bool, "the watchface reacts to a wrist shake", "WRIST_SHAKE_ENABLED"},
        {"showPebbleBatteryDropDown", Type::Bool, "a notification for each watch battery change", ""},
        {"vipModeOn", Type::Bool, "watch VIP messages", ""},
        {"vipLearningModeOn", Type::Bool, "offer to add or remove messages from the VIP list", ""},
        {"vipList", Type::NumberList, "message keys on the VIP list", ""},
        {"enabledHubAccounts", Type::TextList, "accounts shown on the watch", ""},
        {"hubAccounts", Type::TextList, "accounts seen so far (kept by the service)", ""},
        {"uuidInUse", Type::Text, "the watchface variant in use (kept by the service)", ""},
        {"lastTimeHeadlessStopped", Type::DateTime, "when the service last stopped (kept by the service)", ""},
    };
    return keys;
}

const Key *find(const QString &name)
{
    for (const Key &key : all())
        if (name == QLatin1String(key.name))
            return &key;
    return nullptr;
}

QString typeName(Type type)
{
    switch (type) {
    case Type::Bool: return QStringLiteral("true or false");
    case Type::Number: return QStringLiteral("number");
    case Type::Text: return QStringLiteral("text");
    case Type::TextList: return QStringLiteral("list of texts");
    case Type::NumberList: return QStringLiteral("list of numbers");
    case Type::DateTime: return QStringLiteral("date-time (ISO 8601)");
    }
    return QString();
}

namespace {

std::optional<double> number(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QStringList listItems(const QString &text)
{
    const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8());
    if (json.isArray()) {
        QStringList items;
        for (const QJsonValue &v : json.array())
            items << (v.isString() ? v.toString() : v.toVariant().toString());
        return items;
    }
    QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &item : items)
        item = item.trimmed();
    return items;
}

} // namespace

std::optional<QVariant> parse(Type type, const QString &text, QString *problem)
{
    switch (type) {
    case Type::Bool:
        if (text == QLatin1String("true") || text == QLatin1String("false"))
            return QVariant(text == QLatin1String("true"));
        *problem = QStringLiteral("expected true or false");
        return std::nullopt;
    case Type::Number:
        if (const auto value = number(text))
            return QVariant(*value == std::floor(*value) && std::fabs(*value) < 1e15 ? QVariant(qint64(*value))
                                                                                    : QVariant(*value));
        *problem = QStringLiteral("expected a number");
        return std::nullopt;
    case Type::Text:
        return QVariant(text);
    case Type::TextList:
        return QVariant(listItems(text));
    case Type::NumberList: {
        QVariantList values;
        for (const QString &item : listItems(text)) {
            const auto value = number(item);
            if (!value || *value != std::floor(*value)) {
                *problem = QStringLiteral("\"%1\" is no whole number").arg(item);
                return std::nullopt;
            }
            values << qint64(*value);
        }
        return QVariant(values);
    }
    case Type::DateTime: {
        const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
        if (moment.isValid())
            return QVariant(moment);
        *problem = QStringLiteral("expected a date-time such as 2026-12-15T18:00:00+01:00");
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace SettingKeys
