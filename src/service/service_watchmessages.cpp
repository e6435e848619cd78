// Messages from the watchface and the watch battery history.

#include "service.h"

#include "common/logging.h"
#include "platform/jsonfile.h"
#include "platform/notification.h"
#include "settings/settings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <utility>

namespace {
constexpr int kMaxBatteryRecords = 100;
constexpr qint64 kBatteryReportSpacingMs = 1000;
}

void Service::onAppMessageReceived(QString uuid, QHash<QString, QVariant> values)
{
    qCDebug(lcService) << "Service::onAppMessageReceived()" << uuid.left(64) << values;
    if (!isAcceptedWatchfaceUuid(uuid, "a watchface message"))
        return;
    if (values.contains(QStringLiteral("0"))) {
        const QVariant level = values.value(QStringLiteral("0"));
        recordWatchBattery(level.toInt(), level.toString(), BatteryNotice::ClearAfter);
    }
    uuidInUse = uuid;
    settings->setValue(QStringLiteral("uuidInUse"), uuidInUse);
    setWristShakeEnabled(settings->value(QStringLiteral("wristShakeEnabledDropDown"), true).toBool());
    onCalendarSubjectChanged();
    sendToUI();
    qCDebug(lcService) << "Service::onAppMessageReceived() ended";
}

void Service::onWatchBatteryReported(int percent)
{
    qCDebug(lcService) << "Service::onWatchBatteryReported()" << percent;
    recordWatchBattery(percent, QString::number(percent), BatteryNotice::ClearAfter);
}

void Service::onUdpDataReceived(QString data)
{
    qCDebug(lcService) << "Service::onUdpDataReceived():" << data;
    const QVariantMap message = QJsonDocument::fromJson(data.toLatin1()).object().toVariantMap();
    if (message.value(QStringLiteral("type")).toString() != QLatin1String("APPMESSAGE"))
        return;

    const QString uuid = message.value(QStringLiteral("uuid")).toString().toLower().remove(QLatin1Char('-'));
    if (!isAcceptedWatchfaceUuid(uuid, "a relayed watchface message"))
        return;
    if (!uuid.isEmpty() && uuid != uuidInUse) {
        uuidInUse = uuid;
        settings->setValue(QStringLiteral("uuidInUse"), uuidInUse);
    }

    const QVariant entriesText = message.value(QStringLiteral("data"));
    if (entriesText.typeId() != QMetaType::QString)
        return;
    const QVariantList entries = QJsonDocument::fromJson(entriesText.toString().toUtf8()).array().toVariantList();
    bool refreshed = false;
    for (const QVariant &element : entries) {
        const QVariantMap entry = element.toMap();
        qCDebug(lcService) << "values:" << entry;
        const int key = entry.value(QStringLiteral("key")).toInt();
        const QVariant value = entry.value(QStringLiteral("value"));
        if (key == 1 && value.toInt() == 111) {
            // One refresh per datagram, however many entries ask for it.
            if (std::exchange(refreshed, true))
                continue;
            onCalendarSubjectChanged();
            QTimer::singleShot(2000, this, &Service::sendToUI);
            QTimer::singleShot(3000, this, &Service::sendToUI);
        } else if (key == 0) {
            recordWatchBattery(value.toInt(), value.toString(), BatteryNotice::ClearBefore);
        }
    }
}

void Service::recordWatchBattery(int percent, const QString &reported, BatteryNotice notice)
{
    if (percent < 0 || percent > 100) {
        qCInfo(lcService).noquote() << "Ignoring a watch battery report of" << reported.left(32);
        return;
    }
    const BatteryReport report{percent, reported, notice};
    if (batteryReportTaken.isValid() && batteryReportTaken.elapsed() < kBatteryReportSpacingMs) {
        pendingBatteryReport = report;
        if (!batteryReportTimer->isActive())
            batteryReportTimer->start(int(kBatteryReportSpacingMs - batteryReportTaken.elapsed()));
        return;
    }
    applyWatchBattery(report);
}

void Service::applyWatchBattery(const BatteryReport &report)
{
    batteryReportTaken.start();
    const JsonFile::LoadResult loaded = JsonFile::load(kBatteryFile);
    const bool readable = loaded.status == JsonFile::Status::Ok && loaded.value.typeId() == QMetaType::QVariantList;
    if (!readable && loaded.status != JsonFile::Status::Missing) {
        qCWarning(lcService).noquote() << "The watch battery history" << kBatteryFile
                                       << "cannot be read; starting a new one";
        JsonFile::keepAside(kBatteryFile);
    }
    QVariantList batteryData = readable ? loaded.value.toList() : QVariantList();

    if (!batteryData.isEmpty()
        && batteryData.first().toMap().value(QStringLiteral("percent")).toInt() == report.percent)
        return;

    QVariantMap record;
    record.insert(QStringLiteral("percent"), report.percent);
    record.insert(QStringLiteral("time"), QDateTime::currentDateTime());
    batteryData.prepend(record);

    if (settings->value(QStringLiteral("showPebbleBatteryDropDown"), false).toBool()) {
        if (report.notice == BatteryNotice::ClearBefore)
            Notification::clearEffectsForAll();
        showBatteryNotice(batteryData, QStringLiteral("Pebble: ") + report.reported + QLatin1Char('%'));
        if (report.notice == BatteryNotice::ClearAfter)
            Notification::clearEffectsForAll();
    }

    while (batteryData.size() > kMaxBatteryRecords) {
        qCDebug(lcService) << "batteryData.removeLast():" << batteryData.last();
        batteryData.removeLast();
    }
    JsonFile::save(kBatteryFile, batteryData);
}

void Service::showBatteryNotice(const QVariantList &history, const QString &title)
{
    if (!batteryNotification)
        batteryNotification = new Notification(this);
    batteryNotification->setTitle(title);
    batteryNotification->setBody(batteryHistoryText(history));
    batteryNotification->notify();
}

QString Service::batteryHistoryText(const QVariantList &history)
{
    QStringList lines;
    for (const QVariant &element : history) {
        const QVariantMap record = element.toMap();
        lines << record.value(QStringLiteral("percent")).toString() + QStringLiteral("% -- ")
                     + record.value(QStringLiteral("time")).toDateTime().toString(
                         QStringLiteral("MM/dd  hh:mm:ss AP"));
    }
    return lines.join(QLatin1Char('\n'));
}
