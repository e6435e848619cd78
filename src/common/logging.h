#pragma once

#include <QLoggingCategory>

// One category per component, so that QT_LOGGING_RULES can switch on the
// debug output of a single area ("glimmora.t2w.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcService)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcUiLink)
Q_DECLARE_LOGGING_CATEGORY(lcT2w)
Q_DECLARE_LOGGING_CATEGORY(lcWatchLink)
Q_DECLARE_LOGGING_CATEGORY(lcWeather)
Q_DECLARE_LOGGING_CATEGORY(lcGps)
Q_DECLARE_LOGGING_CATEGORY(lcCalendar)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcPps)
