// Invocation commands from the companion UI and the service's own notices.

#include "service.h"

#include "common/logging.h"
#include "common/variants.h"
#include "common/wiretext.h"
#include "platform/jsonfile.h"
#include "platform/notification.h"
#include "settings/settings.h"
#include "sources/calendar.h"
#include "sources/gps.h"
#include "sources/weather.h"
#include "talk2watch/talk2watchinterface.h"
#include "uilink/headlesscommunication.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>


namespace {

constexpr qsizetype kMaxPayloadBytes = 64 * 1024;
constexpr qsizetype kMaxPlaceBytes = 256;
constexpr int kUnreachableCheckMs = 300;

QString payloadText(const QByteArray &data)
{
    return WireText::fromBytes(data);
}

bool payloadFlag(const QByteArray &data)
{
    return data == "true";
}

// A decimal number truncated toward zero; no number, or no finite one,
// gives 0, and values beyond the int range stop at its ends.
int payloadNumber(const QByteArray &data)
{
    bool ok = false;
    const double value = data.trimmed().toDouble(&ok);
    return ok ? truncatedToInt(value) : 0;
}

qint64 payloadInteger(const QByteArray &data)
{
    bool ok = false;
    const qint64 value = data.trimmed().toLongLong(&ok, 10);
    return ok ? value : 0;
}

} // namespace

void Service::handleInvoke(const InvokeRequest &request)
{
    const QString prefix = kInvocationTarget + QLatin1Char('.');
    const QString action = request.action();
    if (!action.startsWith(prefix)) {
        qCDebug(lcService) << "Service::handleInvoke() ignoring" << action;
        return;
    }
    const QString command = action.mid(prefix.size());
    QByteArray data = request.data();
    qCDebug(lcService) << "Service::handleInvoke()" << command.left(64);
    // Nothing a command carries comes near this; a larger payload would only
    // be copied into settings, requests and logs.
    if (data.size() > kMaxPayloadBytes) {
        qCInfo(lcService).noquote() << "Cutting the" << command.left(64) << "payload of" << data.size()
                                    << "bytes to" << kMaxPayloadBytes;
        data = WireText::utf8Prefix(data, kMaxPayloadBytes);
    }

    if (command == QLatin1String("SHUTDOWN")) {
        QCoreApplication::quit();
    } else if (command == QLatin1String("START")) {
        headlessCommunication->sendMessage(QStringLiteral("hubAccounts$$")
                                           + WireText::utf8(hubAccounts.join(QStringLiteral("##"))));
        sendToUI();
        reportUnreachableWatch(command);
    } else if (command == QLatin1String("AUTHORIZE")) {
        authorizeWithT2w();
        reportUnreachableWatch(command);
    } else if (command == QLatin1String("REGISTERUUID")) {
        talk2Watch->registerAppMessageListener(payloadText(data));
    } else if (command == QLatin1String("DEREGISTERUUID")) {
        talk2Watch->deregisterAppMessageListener(payloadText(data));
    } else if (command == QLatin1String("WATCHFACE_INSTALLED")) {
        if (!isAcceptedWatchfaceUuid(payloadText(data), "WATCHFACE_INSTALLED"))
            return;
        uuidInUse = payloadText(data);
        talk2Watch->registerAppMessageListener(uuidInUse);
        settings->setValue(QStringLiteral("uuidInUse"), uuidInUse);
        sendToUI();
    } else if (command == QLatin1String("SHOW_WEATHER")) {
        weather->setShowWeather(payloadFlag(data));
    } else if (command == QLatin1String("WEATHER_SERVICE_CHANGED")) {
        weather->setWeatherService(payloadNumber(data));
    } else if (command == QLatin1String("NEW_PLACE_SELECTED")) {
        if (data.size() > kMaxPlaceBytes) {
            qCInfo(lcService) << "Cutting a place of" << data.size() << "bytes to" << kMaxPlaceBytes;
            data = WireText::utf8Prefix(data, kMaxPlaceBytes);
        }
        gps->setGpsData(payloadText(data));
    } else if (command == QLatin1String("WRIST_SHAKE_ENABLED")) {
        setWristShakeEnabled(payloadFlag(data));
    } else if (command == QLatin1String("ADD_OR_REMOVE_VIP")) {
        toggleVip(payloadInteger(data));
    } else if (command == QLatin1String("SHOW_CALENDAR_CHANGED")) {
        showCalendar(payloadFlag(data));
    } else if (command == QLatin1String("CALENDAR_MINUTES_TO_CHECK_CHANGED")) {
        qCDebug(lcService) << "CALENDAR_MINUTES_TO_CHECK_CHANGED" << data;
        calendar->setMinutesToCheck(payloadNumber(data));
    } else if (command == QLatin1String("SEND_BATTERY_INFO")) {
        showBatteryHistory();
    }
}

void Service::reportUnreachableWatch(const QString &command)
{
    // A refusal of what was just sent comes back within milliseconds.
    QTimer::singleShot(kUnreachableCheckMs, this, [this, command] {
        const QString reason = talk2Watch->watchUnreachableReason();
        if (!reason.isEmpty())
            qCInfo(lcService).noquote() << command << "- the watch cannot be reached:" << reason;
    });
}

void Service::toggleVip(qint64 messageKey)
{
    QVariantList vipList = listOrEmpty(settings->value(QStringLiteral("vipList"), QString()));
    const auto isKey = [messageKey](const QVariant &v) { return v.toLongLong() == messageKey; };
    if (std::any_of(vipList.cbegin(), vipList.cend(), isKey))
        vipList.removeIf(isKey);
    else
        vipList.append(messageKey);
    settings->setValue(QStringLiteral("vipList"), vipList);
}

void Service::showCalendar(bool show)
{
    if (show) {
        connect(calendar.get(), &Calendar::numberOfCalendarEventsChanged, this, &Service::sendToUI,
                Qt::UniqueConnection);
        calendar->getFutureEvents();
        return;
    }
    disconnect(calendar.get(), &Calendar::numberOfCalendarEventsChanged, this, &Service::sendToUI);
    QHash<QString, QVariant> values;
    values.insert(QStringLiteral("12"), 0);
    sendAppMessageToWatchface(values);
}

void Service::showBatteryHistory()
{
    const QVariantList history = JsonFile::load(kBatteryFile).value.toList();
    if (history.isEmpty())
        return;
    Notification::clearEffectsForAll();
    showBatteryNotice(history, QStringLiteral("Pebble: ")
                                   + history.first().toMap().value(QStringLiteral("percent")).toString()
                                   + QLatin1Char('%'));
}
