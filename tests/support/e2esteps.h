#pragma once

// Small steps the end-to-end tests share: reading and replacing files the
// way the companion UI does, and asking the running service for an answer.

#include "messagetext.h"
#include "serviceprocess.h"
#include "udppeer.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces a file by rename, the way the companion UI saves.
inline void replaceFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path + ".new");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QVERIFY(std::rename(qPrintable(path + ".new"), qPrintable(path)) == 0);
}

// The state messages the watch peer received so far, oldest first.
inline QList<Entries> stateMessages(UdpPeer &watch)
{
    QList<Entries> out;
    for (const QByteArray &bytes : watch.received())
        if (hasHeader(QString::fromLatin1(bytes), "APPMESSAGE", "PEBBLE"))
            out << entriesOf(QString::fromLatin1(bytes));
    return out;
}

// Sends START through glimmora-ctl; true when the UI port got the answer.
// Other reports may come first (a settings change is answered with the
// account table a second later), so the answer is looked for among them. A
// service still busy with a flood may answer after glimmora-ctl's call has
// timed out; it is asked again until the time is up.
inline bool answersStart(UdpPeer &ui, int timeoutMs = 5000)
{
    ui.clear();
    QElapsedTimer waited;
    waited.start();
    do {
        // glimmora-ctl gives up after 5 s, the service may still answer.
        runCtl({"START"});
        const qint64 asked = waited.elapsed();
        while (waited.elapsed() - asked < 5000) {
            const QByteArrayList got = ui.received(50);
            if (std::any_of(got.cbegin(), got.cend(), [](const QByteArray &d) { return d.startsWith("hubAccounts$$"); }))
                return true;
        }
    } while (waited.elapsed() < timeoutMs);
    return false;
}
