// The watchface icon number of the weather provider's icon code.

#include "service.h"

int Service::getWeatherIconNumber()
{
    return 0;
}
