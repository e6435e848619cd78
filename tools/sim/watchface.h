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

class QTextStream;

// Shows what the watch receives: each state message as a line (and a PNG
// picture when a folder is given), each one-off message as its keys. Ends
// the program after a given number of frames.
struct FrameSink
{
    explicit FrameSink(QTextStream &out) : out(out) {}

    QTextStream &out;
    QString pngDir;
    int stopAfterFrames = 0;
    bool verbose = false;
    int frames = 0;

    // `values` as the bridge hands them over: texts as UTF-8 wire characters.
    void show(const QString &uuid, const QHash<QString, QVariant> &values);
};
