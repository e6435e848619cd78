#include "gps.h"

GPS::GPS(QObject *)
    : QObject(nullptr)
{
}

void GPS::setGpsData(const QString &data)
{
    m_placeSelected = data;
}

void GPS::refresh()
{
}
