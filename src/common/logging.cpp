#include "logging.h"

Q_LOGGING_CATEGORY(lcService, "glimmora.service")
Q_LOGGING_CATEGORY(lcSettings, "glimmora.settings")
Q_LOGGING_CATEGORY(lcUiLink, "glimmora.uilink")
Q_LOGGING_CATEGORY(lcT2w, "glimmora.t2w")
Q_LOGGING_CATEGORY(lcWeather, "glimmora.weather")
Q_LOGGING_CATEGORY(lcGps, "glimmora.gps")
Q_LOGGING_CATEGORY(lcCalendar, "glimmora.calendar")
Q_LOGGING_CATEGORY(lcPlatform, "glimmora.platform")
Q_LOGGING_CATEGORY(lcPps, "glimmora.pps")
