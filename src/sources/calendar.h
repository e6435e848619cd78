#pragma once

#include <QObject>
#include <QString>

// The coming calendar events inside a window of minutes.
class Calendar : public QObject
{
    Q_OBJECT
public:
    explicit Calendar(QObject *parent = nullptr);

    int events() const { return m_events; }
    int getNumberOfFutureEvents() const { return m_events; }
    QString calendarSubject() const { return m_calendarSubject; }
    int minutesToCheck() const { return m_minutesToCheck; }

    void setMinutesToCheck(int minutes);

    // Takes the outcome of one search: the count signal only when the
    // number changed, the subject signal every time.
    void applySearchResult(int events, const QString &subject);

signals:
    void numberOfCalendarEventsChanged();
    void calendarSubjectChanged();

public slots:
    void getFutureEvents();

private:
    int m_minutesToCheck = 0;
    int m_events = 0;
    QString m_calendarSubject;
};
