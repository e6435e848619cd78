#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// glimmora-ctl's parts: sending the service one command, and the settings
// file shared with the companion UI.
namespace Ctl {

// Sends "<target>.COMMAND" with the payload; prints why on failure.
// Returns the exit code: 0 sent, 1 the service is not reachable.
int sendCommand(const QString &command, const QByteArray &payload);

// `settings` and `set KEY VALUE`, with an optional "--dir DIR" among the
// arguments (the service's working folder).
int listSettings(const QStringList &arguments);
int setSetting(const QStringList &arguments);

} // namespace Ctl
