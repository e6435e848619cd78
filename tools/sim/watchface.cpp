/*
 * Turns the key/value payload of a watch app message into a WatchFrame, describes it as one text
 * line, and lets FrameSink::show print it, save it through renderFrame as a PNG and end the
 * program after a frame limit. Keys "0" to "11" hold six icon/text pairs, and keys "12" to "15"
 * hold vibrations, phone battery, subject and item count.
 */
#include "watchface.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTextStream>

namespace {
// Each character of the incoming string carries one byte, so toLatin1 recovers the bytes and
// fromUtf8 decodes them; for example, the two characters U+00C3 U+00A4 become "ä".
QString wireText(const QVariant &value)
{
    // Texts arrive as UTF-8 bytes, one per character.
    return QString::fromUtf8(value.toString().toLatin1());
}
} // namespace

bool WatchFrame::isStateMessage(const QHash<QString, QVariant> &values)
{
    // Keys "0" and "11" are the first and last slot keys. sendBattery's message has "0" but not
    // "11", so it is printed as a one-off message.
    return values.contains(QStringLiteral("0")) && values.contains(QStringLiteral("11"));
}

WatchFrame WatchFrame::fromValues(const QHash<QString, QVariant> &values)
{
    WatchFrame frame;
    // Slot s reads its icon from key 2s and its text from key 2s+1; slot 2 uses "4" and "5". A
    // missing icon key gives 31, which iconName calls "empty", and a missing text gives an empty
    // string.
    for (int s = 0; s < 6; ++s) {
        frame.cells[s].icon = values.value(QString::number(2 * s), 31).toInt();
        frame.cells[s].text = wireText(values.value(QString::number(2 * s + 1)));
    }
    frame.vibrations = values.value(QStringLiteral("12")).toInt();
    // A missing "13" gives -1, which describe prints as "phone -1%" and renderFrame draws as an
    // empty battery outline with no text.
    frame.phoneBattery = values.value(QStringLiteral("13"), -1).toInt();
    frame.items = values.value(QStringLiteral("15")).toInt();
    // hasSubject tells a subject that was sent empty apart from no subject at all.
    frame.hasSubject = values.contains(QStringLiteral("14"));
    frame.subject = wireText(values.value(QStringLiteral("14")));
    return frame;
}

QString WatchFrame::iconName(int icon)
{
    static const QHash<int, QString> names = {
        {0, "clear day"}, {1, "clear night"}, {3, "cloudy"}, {4, "cold"}, {5, "rain"}, {6, "fog"},
        {7, "hot"}, {8, "no weather"}, {9, "partly cloudy"}, {10, "partly cloudy night"}, {12, "showers"},
        {13, "rain and sleet"}, {14, "freezing rain"}, {15, "sleet"}, {16, "snow"}, {17, "snow and sleet"},
        {18, "storm"}, {19, "wind"}, {20, "BBM"}, {21, "Calls"}, {22, "Email"}, {23, "Facebook"},
        {24, "LinkedIn"}, {25, "Notifications"}, {26, "PIN"}, {27, "Text"}, {28, "Twitter"},
        {29, "Voicemail"}, {30, "WhatsApp"}, {31, "empty"}, {32, "Blaq"}, {33, "Slack"}, {34, "Instagram"},
        {35, "QuickPost"}, {36, "Twittly"}, {37, "WeChat"}, {38, "Hg10"}, {39, "Google Talk"},
        {40, "calendar"}, {41, "VIP"}, {42, "Foursquare"}, {43, "Face10"}, {44, "Just10"}, {45, "VK10"},
        {46, "Messenger"}};
    // Numbers without an entry, such as 2 or 11, give "?".
    return names.value(icon, QStringLiteral("?"));
}

QString WatchFrame::describe() const
{
    QStringList parts;
    for (const Slot &slot : cells) {
        // An icon of 31 prints "[ - ]" even when the slot has text.
        if (slot.icon == 31)
            parts << QStringLiteral("[ - ]");
        else
            parts << QStringLiteral("[%1 %2 \"%3\"]").arg(slot.icon).arg(iconName(slot.icon), slot.text);
    }
    QString line = parts.join(QLatin1Char(' '))
                   + QStringLiteral("  vibrate %1  phone %2%").arg(vibrations).arg(phoneBattery);
    if (hasSubject)
        line += QStringLiteral("  next \"%1\"").arg(QString(subject).replace(QLatin1Char('\n'), QStringLiteral("\\n")));
    return line;
}

void FrameSink::show(const QString &uuid, const QHash<QString, QVariant> &values)
{
    // One-off messages print their keys sorted, with uuid left out. Only the last character of the
    // UUID is printed on either kind of line.
    if (!WatchFrame::isStateMessage(values)) {
        QStringList keys = values.keys();
        keys.removeAll(QStringLiteral("uuid"));
        keys.sort();
        QStringList parts;
        for (const QString &k : keys)
            parts << k + QLatin1Char('=') + values.value(k).toString();
        out << "   " << uuid.right(1) << " message " << parts.join(QLatin1Char(' ')) << Qt::endl;
        return;
    }
    const WatchFrame frame = WatchFrame::fromValues(values);
    out << "   " << uuid.right(1) << ' ' << frame.describe() << Qt::endl;
    if (!pngDir.isEmpty()) {
        // Files are numbered frames+1 and padded to three digits, so the first is frame-001.png.
        // The "frame" line appears only when the save succeeds.
        const QString file = QDir(pngDir).filePath(QStringLiteral("frame-%1.png").arg(frames + 1, 3, 10, QLatin1Char('0')));
        if (renderFrame(frame).save(file))
            out << "   frame " << file << Qt::endl;
    }
    // The counter rises for every state message, whether or not a PNG was written, so file numbers
    // follow message order.
    ++frames;
    // A stopAfterFrames of 0 means no limit. Only state messages count toward the limit.
    if (stopAfterFrames > 0 && frames >= stopAfterFrames)
        QCoreApplication::quit();
}
