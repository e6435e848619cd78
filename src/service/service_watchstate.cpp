// The watchface state message: six slots, the calendar subject, the number
// of items shown, and the automatic choice of the watchface variant.

#include "service.h"

#include "common/logging.h"
#include "common/wiretext.h"
#include "platform/pps/ppsobject.h"
#include "settings/settings.h"
#include "sources/calendar.h"
#include "sources/weather.h"
#include "talk2watch/talk2watchinterface.h"
#include "uilink/headlesscommunication.h"

#include <QTimer>

namespace {
constexpr int kSlotCount = 6;
constexpr int kEmptySlotNumber = 31;
constexpr int kCalendarSlotNumber = 40;
constexpr int kVipSlotNumber = 41;
constexpr int kSubjectMaxBytes = 100;
constexpr int kDelayMs = 300;
// The degree sign as the UTF-8 bytes the watch expects, one per character.
const QString kDegreeSign = QString::fromLatin1("\xc2\xb0");

// At most `maxBytes` of the text's UTF-8 form, never ending inside a
// character, as one character per byte for the wire.
QString utf8Prefix(const QString &text, int maxBytes)
{
    return QString::fromLatin1(WireText::utf8Prefix(text.toUtf8(), maxBytes));
}
} // namespace

void Service::fillSlot(int number, const QString &text)
{
    const QString iconKey = QString::number(2 * slotIndex);
    const QString textKey = QString::number(2 * slotIndex + 1);
    slotValues.insert(iconKey, number);
    slotValues.insert(textKey, text);
    appMessageValues.insert(iconKey, number);
    appMessageValues.insert(textKey, text);
    ++slotIndex;
}

QString Service::temperatureText(bool alwaysDegreeSign)
{
    const int celsius = weather->degree();
    const bool useCelsius =
        settings->value(QStringLiteral("celsiusOrFarenheitDropDown"), QStringLiteral("celsius")).toString()
        == QLatin1String("celsius");
    const int shown = useCelsius ? celsius : int(float(celsius) * 9.0f / 5.0f + 32.0f);
    const bool sign = alwaysDegreeSign || shown <= 99;
    return QString::number(shown) + (sign ? kDegreeSign : QString());
}

void Service::sendToUI()
{
    bool encoded = false;
    const QByteArray table = PpsObject::encode(accountMap, &encoded);
    if (encoded) // the encoder's UTF-8 bytes travel one per character
        headlessCommunication->sendMessage(QStringLiteral("accounts$$") + QString::fromLatin1(table));
    else
        qCInfo(lcService) << "The account table cannot be written as PPS text; not reporting it to the UI";

    slotValues.clear();
    appMessageValues.clear();
    slotIndex = 0;
    int itemCount = 0;
    bool nothingShown = true;
    const QString variantOne = watchfaceUuidBase() + QLatin1Char('1');
    const bool showWeather = settings->value(QStringLiteral("showWeatherDropDown"), true).toBool();

    if (showWeather && uuidInUse != variantOne) {
        fillSlot(getWeatherIconNumber(), temperatureText(false));
        nothingShown = false;
    }
    const int events = calendar->getNumberOfFutureEvents();
    if (settings->value(QStringLiteral("showCalendarDropDown"), true).toBool() && events != 0) {
        fillSlot(kCalendarSlotNumber, QString::number(events));
        itemCount = 1;
        nothingShown = false;
    }
    if (vipMessageReceived) {
        fillSlot(kVipSlotNumber, QStringLiteral("VIP"));
        ++itemCount;
        nothingShown = false;
    }

    const QStringList enabled = settings->value(QStringLiteral("enabledHubAccounts"), QString()).toStringList();
    const bool hideRead = settings->value(QStringLiteral("hideReadAccountsDropDown"), true).toBool();
    for (int p = 0; slotIndex < kSlotCount; ++p) {
        if (p >= accountOrder.size()) {
            fillSlot(kEmptySlotNumber, QString());
            continue;
        }
        const QVariantMap record = accountMap.value(accountOrder.at(p)).toMap();
        const QString name = getAccountNameFromIcon(record.value(QStringLiteral("icon")).toString(),
                                                    record.value(QStringLiteral("accountName")).toString());
        const QVariant unread = record.value(QStringLiteral("unreadCount"));
        const bool shown = enabled.contains(name) && !(hideRead && unread.toDouble() == 0);
        if (!shown)
            continue;
        const QString count = unread.isValid() ? QString::number(unread.toDouble(), 'f', 0) : QString();
        fillSlot(getAccountKey(name),
                 count + (record.value(QStringLiteral("splat")).toBool() ? QStringLiteral(" *") : QString()));
        ++itemCount;
        nothingShown = false;
    }

    // The subject stays pending until a message carrying it has left
    // (onDelayTimeout), so a rebuild within the wait does not lose it.
    if (calendarSubjectChangedFlag)
        appMessageValues.insert(QStringLiteral("14"), utf8Prefix(calendar->calendarSubject(), kSubjectMaxBytes));

    slotValues.insert(QStringLiteral("15"), itemCount);
    appMessageValues.insert(QStringLiteral("15"), itemCount);

    if (showWeather && nothingShown && uuidInUse == variantOne) {
        slotIndex = 0;
        fillSlot(getWeatherIconNumber(), temperatureText(true));
    }

    if (settings->value(QStringLiteral("autoChangeWatchfaceDropDown"), false).toBool()) {
        const QChar digit = itemCount == 0 ? QLatin1Char('1') : itemCount > 3 ? QLatin1Char('6') : QLatin1Char('4');
        const QString chosen = watchfaceUuidBase() + digit;
        if (uuidInUse != chosen)
            talk2Watch->sendAppLaunchRequest(chosen);
    }

    delayTimer->start(kDelayMs);
}

void Service::onCalendarSubjectChanged()
{
    qCDebug(lcService) << "Service::onCalendarSubjectChanged()" << calendar->calendarSubject();
    calendarSubjectChangedFlag = true;
    sendToUI();
}
