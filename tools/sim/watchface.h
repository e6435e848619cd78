#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

// What the watchface shows for one state message: six slots (icon number
// and text), how often it vibrates and the phone's battery.
struct WatchFrame
{
    struct Slot
    {
        int icon = 31;
        QString text; // as UTF-8, decoded
    };
    Slot cells[6];
    int vibrations = 0;
    int phoneBattery = -1;
    int items = 0;
    QString subject; // the next calendar subject, when sent
    bool hasSubject = false;

    // A state message carries the slot keys; the one-key messages do not.
    static bool isStateMessage(const QHash<QString, QVariant> &values);
    static WatchFrame fromValues(const QHash<QString, QVariant> &values);

    // A short name for an icon number ("Email", "rain", "calendar", ...).
    static QString iconName(int icon);
    QString describe() const;
};

class QImage;

// Draws the frame as the watch screen shows it (144 x 168 pixels).
QImage renderFrame(const WatchFrame &frame);
