#pragma once

// A whole service for the fuzz targets that feed it input: an application
// object, a scratch working folder, ephemeral ports and no bus name. Built
// once per fuzzing process; each input then goes to one of its handlers.

#include "testservice.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

class FuzzService
{
public:
    static FuzzService &get()
    {
        static FuzzService instance;
        return instance;
    }

    Service &service() { return *test.service; }
    ServiceProbe probe() { return test.probe(); }

    // Lets queued work run and forgets what the service sent.
    void settle()
    {
        QCoreApplication::processEvents();
        test.ui.clear();
        test.watch.clear();
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }

private:
    FuzzService()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nglimmora.*.info=false\n"
                                                        "glimmora.*.warning=false"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        QDir::setCurrent(dir.path());
        QDir().mkpath(QStringLiteral("data"));
        test.start();
        settle();
    }

    QCoreApplication *app = nullptr;
    QTemporaryDir dir;
    TestService test;
};
