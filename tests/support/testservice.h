#pragma once

// Builds a Service for in-process tests: ephemeral ports, no bus name, the
// PPS root inside the scratch folder, and the UI and watch ports pointing at
// test peers.

#include "scratchdir.h"
#include "serviceprobe.h"
#include "udppeer.h"

#include <QTimer>

#include <memory>

struct TestService
{
    UdpPeer ui;
    UdpPeer watch;
    std::unique_ptr<Service> service;

    ServiceEndpoints endpoints()
    {
        ServiceEndpoints e;
        e.uiListenPort = 0;
        e.uiSendPort = ui.port();
        e.watchCommandPort = watch.port();
        e.bridgeListenPort = 0;
        e.busName.clear();
        return e;
    }
    static Config config()
    {
        Config c;
        c.ppsRoot = QDir::current().filePath(QStringLiteral("pps"));
        c.calendarPath = QDir::current().filePath(QStringLiteral("data/calendar"));
        c.positionSource = QStringLiteral("none");
        c.powerSupplyPath = QDir::current().filePath(QStringLiteral("power_supply"));
        // The machine's own desktop services stay out of the tests.
        c.platform = QStringLiteral("pps");
        c.watchLink = QStringLiteral("talk2watch");
        return c;
    }
    Service &start()
    {
        service = std::make_unique<Service>(endpoints(), config());
        return *service;
    }
    // Starts the service with the given settings file, lets its start-up
    // settle and keeps its delayed messages from mixing with the test's.
    Service &startQuiet(const QByteArray &settings)
    {
        ScratchDir::write(QStringLiteral("data/settings.json"), settings);
        start();
        QTest::qWait(50); // the queued clean-up rewrites the settings
        probe().delayTimer()->stop();
        probe().settingsUpdatedDelayTimer()->stop();
        watch.clear();
        ui.clear();
        return *service;
    }
    void stop() { service.reset(); }
    ServiceProbe probe() { return ServiceProbe(*service); }
};
