#pragma once

#include <QStringList>

// Each subcommand of glimmora-sim takes its own arguments (without the
// program and subcommand names) and returns the process exit code.
int runHub(const QStringList &arguments);
int runWatch(const QStringList &arguments);
int runCalendar(const QStringList &arguments);
int runMessage(const QStringList &arguments);
int runWeatherServer(const QStringList &arguments);
int runPebbleDaemon(const QStringList &arguments);
int runPebble(const QStringList &arguments);
