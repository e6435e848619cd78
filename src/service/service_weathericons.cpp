// The watchface icon number of the weather provider's icon code.

#include "service.h"

#include "common/logging.h"
#include "sources/weather.h"

#include <QHash>

namespace {

struct IconCodes
{
    int number;
    QStringList codes;
};

// The providers' vocabularies do not overlap, so one table serves all.
const QHash<QString, int> &weatherIconNumbers()
{
    static const QHash<QString, int> table = [] {
        const IconCodes rows[] = {
            // OpenWeatherMap icon ids
            {0, {"01d"}},
            {1, {"01n"}},
            {9, {"02d"}},
            {10, {"02n"}},
            {3, {"03d", "03n", "04d", "04n"}},
            {12, {"09d", "09n"}},
            {5, {"10d", "10n"}},
            {18, {"11d", "11n"}},
            {16, {"13d", "13n"}},
            {6, {"50d", "50n"}},
            // Dark Sky icon names
            {0, {"clear-day"}},
            {1, {"clear-night"}},
            {12, {"rain"}},
            {16, {"snow"}},
            {15, {"sleet", "hail"}},
            {19, {"wind"}},
            {6, {"fog"}},
            {3, {"cloudy"}},
            {9, {"partly-cloudy-day"}},
            {10, {"partly-cloudy-night"}},
            {18, {"thunderstorm", "tornado"}},
            // Yahoo condition codes
            {18, {"0", "1", "2", "3", "4"}},
            {14, {"5", "10"}},
            {13, {"6"}},
            {17, {"7"}},
            {5, {"8", "9"}},
            {12, {"11", "12", "35", "40"}},
            {16, {"13", "14", "15", "16", "41", "42", "43", "46"}},
            {15, {"17", "18"}},
            {19, {"19", "23", "24"}},
            {6, {"20", "21", "22"}},
            {4, {"25"}},
            {3, {"26"}},
            {10, {"27", "29"}},
            {9, {"28", "30", "44"}},
            {1, {"31", "33"}},
            {0, {"32", "34"}},
            {7, {"36"}},
            {18, {"37", "38", "39", "45", "47"}},
            {8, {"3200"}},
        };
        QHash<QString, int> byCode;
        for (const IconCodes &row : rows)
            for (const QString &code : row.codes)
                byCode.insert(code, row.number);
        // Open-Meteo's WMO weather codes, "wmo:<code>:<d or n>", onto the
        // pictures the other providers use for the same weather.
        const struct { int number; int numberAtNight; QList<int> codes; } wmo[] = {
            {0, 1, {0, 1}},            // clear, mainly clear
            {9, 10, {2}},              // partly cloudy
            {3, 3, {3}},               // overcast
            {6, 6, {45, 48}},          // fog, rime fog
            {5, 5, {51, 53, 55}},      // drizzle
            {14, 14, {56, 57}},        // freezing drizzle
            {5, 5, {61, 63, 65}},      // rain
            {14, 14, {66, 67}},        // freezing rain
            {16, 16, {71, 73, 75, 77}}, // snow, snow grains
            {12, 12, {80, 81, 82}},    // rain showers
            {16, 16, {85, 86}},        // snow showers
            {18, 18, {95, 96, 99}},    // thunderstorm, with hail
        };
        for (const auto &row : wmo) {
            for (const int code : row.codes) {
                byCode.insert(QStringLiteral("wmo:%1:d").arg(code), row.number);
                byCode.insert(QStringLiteral("wmo:%1:n").arg(code), row.numberAtNight);
            }
        }
        return byCode;
    }();
    return table;
}

// Unknown and empty codes show the clear-day picture.
constexpr int kUnknownWeatherNumber = 0;

} // namespace

int Service::getWeatherIconNumber()
{
    const QString icon = weather->icon();
    qCDebug(lcService) << "Service::getWeatherIconNumber()" << icon;
    return weatherIconNumbers().value(icon, kUnknownWeatherNumber);
}
