/*
 * Defines each component's logging category. The default level QtInfoMsg shows info and above and
 * keeps debug output off until a rule turns it on.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcService, "glimmora.service", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "glimmora.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUiLink, "glimmora.uilink", QtInfoMsg)
Q_LOGGING_CATEGORY(lcT2w, "glimmora.t2w", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWatchLink, "glimmora.watchlink", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWeather, "glimmora.weather", QtInfoMsg)
Q_LOGGING_CATEGORY(lcGps, "glimmora.gps", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCalendar, "glimmora.calendar", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "glimmora.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPps, "glimmora.pps", QtInfoMsg)
