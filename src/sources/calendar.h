#pragma once

#include "platform/calendar/calendarservice.h"

class CalendarSearch;

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class QTimer;

// The coming calendar events inside a window of minutes: their number, the
// text of their subjects and whether a reminder is due. The search runs on a
// thread of its own; the last result stands until the next one arrives.
class Calendar : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString calendarSubject READ calendarSubject WRITE setCalendarSubject NOTIFY calendarSubjectChanged)
    Q_PROPERTY(QString calendarTime READ calendarTime WRITE setCalendarTime NOTIFY calendarTimeChanged)
    Q_PROPERTY(bool calendarAlert READ calendarAlert WRITE setCalendarAlert NOTIFY calendarAlertChanged)
public:
    static constexpr int kRefreshMs = 10 * 60 * 1000;
    static constexpr int kNextEventMs = 10 * 1000;

    explicit Calendar(QObject *parent = nullptr, const QString &calendarPath = QString());
    ~Calendar() override;

    QString calendarSubject() const { return m_calendarSubject; }
    void setCalendarSubject(const QString &subject);
    QString calendarTime() const { return m_calendarTime; }
    void setCalendarTime(const QString &time);
    bool calendarAlert() const { return m_calendarAlert; }
    void setCalendarAlert(bool alert);

    int minutesToCheck() const { return m_minutesToCheck; }
    void setMinutesToCheck(int minutes);
    int getNumberOfFutureEvents() const { return int(m_events.size()); }
    QList<CalendarEvent> events() const { return m_events; }
    // The window a search now would cover.
    QPair<QDateTime, QDateTime> window(const QDateTime &now) const;

    Q_INVOKABLE void swipeLeft();
    Q_INVOKABLE QVariantMap getEventInfos(int iterator);
    Q_INVOKABLE int getIterator();
    Q_INVOKABLE void getNextCalendarEvent();
    Q_INVOKABLE void setTimerActive(bool active);

    // Takes the outcome of one search (also used by tests).
    void applyEvents(const QList<CalendarEvent> &found);
    // No search runs or waits (for tests).
    bool isSearchIdle() const;

signals:
    void calendarSubjectChanged();
    void calendarTimeChanged();
    void calendarAlertChanged();
    void numberOfCalendarEventsChanged();

public slots:
    // Asks for a search; its result arrives later through applyEvents.
    void getFutureEvents();
    void onDeviceActiveChanged(bool deviceActive);

private:
    QString subjectText() const;

    CalendarSearch *calendarSearch = nullptr;
    QTimer *refreshTimer;
    QTimer *nextEventTimer;
    QList<CalendarEvent> m_events;
    int iterator = -1;
    QString m_calendarSubject;
    QString m_calendarTime;
    bool m_calendarAlert = false;
    int m_minutesToCheck = 1440;
};
