#pragma once

// Small steps the end-to-end tests share: reading and replacing files the
// way the companion UI does, and asking the running service for an answer.

#include "serviceprocess.h"
#include "udppeer.h"

#include <QFile>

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

// Sends START through glimmora-ctl; true when the UI port got the answer.
inline bool answersStart(UdpPeer &ui)
{
    ui.clear();
    if (runCtl({"START"}) != 0)
        return false;
    return ui.waitFor(1, 5000) && ui.received().first().startsWith("hubAccounts$$");
}
