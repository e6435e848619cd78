/*
 * Gives each test a fresh temporary folder as the current directory, with a data subfolder in it,
 * and restores the previous directory when the object ends. Settings::resetInstance runs at both
 * ends so no cached settings cross from one test to another.
 */
#pragma once

// A temporary working folder for one test: the service's data/ lands in it.

#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class ScratchDir
{
public:
    ScratchDir() : previous(QDir::currentPath())
    {
        QVERIFY2(dir.isValid(), "no temporary folder");
        QDir::setCurrent(dir.path());
        QDir().mkpath(QStringLiteral("data"));
        Settings::resetInstance();
    }
    ~ScratchDir()
    {
        Settings::resetInstance();
        QDir::setCurrent(previous);
    }

    QString path(const QString &relative = QString()) const { return dir.filePath(relative); }

    static void write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        // Truncate makes sure a shorter write leaves no tail of earlier content.
        QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file));
        f.write(bytes);
    }
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir;
    QString previous;
};
