#pragma once

#include <QObject>
#include <QString>

// Position of the device, or the place the user chose.
class GPS : public QObject
{
    Q_OBJECT
public:
    explicit GPS(QObject *parent = nullptr);

    bool useGps = true;

    void setGpsData(const QString &data);
    void refresh();
    QString placeSelected() const { return m_placeSelected; }

signals:
    void newGpsData(const QString &position);
    void newGpsCity(const QString &city);

private:
    QString m_placeSelected;
};
