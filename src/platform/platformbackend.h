#pragma once

#include <QDBusConnection>
#include <QString>

// Which source serves a fact of the device. Per object, the PPS object wins
// when it exists; otherwise the desktop's D-Bus service; GLIMMORA_PLATFORM
// forces one of them.
enum class PlatformBackend { Auto, Pps, Desktop };

// "" is Auto; "pps" and "desktop" force; anything else is logged and Auto.
PlatformBackend platformBackendFromText(const QString &text);

// Whether a bus can serve `name` now: it has an owner, or the bus can
// start one.
bool busCanServe(const QDBusConnection &bus, const QString &name);

// Waits at most this long for a D-Bus reply at start-up, so that a stuck
// desktop service cannot hold up the service for the bus's default 25 s.
constexpr int kStartupCallTimeoutMs = 2000;
