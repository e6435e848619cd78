/*
 * Keeps the list of coming calendar events and derives from it the shown subject text and the
 * reminder alert. A search over the span that window() returns is asked for at construction, every
 * kRefreshMs by refreshTimer, when minutesToCheck changes and when the device becomes active. Its
 * result comes back through CalendarSearch::found into applyEvents, which replaces the whole list.
 * nextEventTimer, started only by swipeLeft, setTimerActive or activation, rewrites the subject
 * from the stored list every kNextEventMs without searching again. Without a calendar path no
 * search exists, and every request clears the list.
 */
#include "calendar.h"

#include "common/logging.h"
#include "platform/calendar/calendarsearch.h"

#include <QTimer>

Calendar::Calendar(QObject *, const QString &calendarPath)
    : QObject(nullptr),
      refreshTimer(new QTimer(this)),
      nextEventTimer(new QTimer(this))
{
    // An empty path leaves calendarSearch null, so getFutureEvents then applies an empty result
    // instead of searching, and isSearchIdle reports idle.
    if (!calendarPath.isEmpty()) {
        calendarSearch = new CalendarSearch(calendarPath, this);
        connect(calendarSearch, &CalendarSearch::found, this, &Calendar::applyEvents);
    }
    connect(refreshTimer, &QTimer::timeout, this, &Calendar::getFutureEvents);
    refreshTimer->start(kRefreshMs);
    connect(nextEventTimer, &QTimer::timeout, this, &Calendar::getNextCalendarEvent);
    // Only the interval is set here; this timer first runs once swipeLeft, setTimerActive(true) or
    // onDeviceActiveChanged(true) starts it.
    nextEventTimer->setInterval(kNextEventMs);
    setCalendarSubject(tr(""));
    setCalendarTime(QString());
    // The first search starts at once rather than after the first kRefreshMs.
    getFutureEvents();
}

Calendar::~Calendar() = default;

void Calendar::setCalendarSubject(const QString &subject)
{
    m_calendarSubject = subject;
    // Emits on every call, unchanged text included, unlike setCalendarAlert.
    emit calendarSubjectChanged();
}

void Calendar::setCalendarTime(const QString &time)
{
    m_calendarTime = time;
    emit calendarTimeChanged();
}

void Calendar::setCalendarAlert(bool alert)
{
    if (alert == m_calendarAlert)
        return;
    m_calendarAlert = alert;
    emit calendarAlertChanged();
}

void Calendar::setMinutesToCheck(int minutes)
{
    m_minutesToCheck = minutes;
    // A new span takes effect by searching again at once.
    getFutureEvents();
}

QPair<QDateTime, QDateTime> Calendar::window(const QDateTime &now) const
{
    // -1 means the rest of today, from now up to 23:59:59 of the current date. Otherwise the span
    // is that many minutes: the default 1440 gives now to now plus 24 hours, and a negative count
    // other than -1 gives an end before the start.
    if (m_minutesToCheck == -1)
        return {now, QDateTime(now.date(), QTime(23, 59, 59))};
    return {now, now.addSecs(qint64(m_minutesToCheck) * 60)};
}

void Calendar::getFutureEvents()
{
    qCDebug(lcCalendar) << "Calendar::getFutureEvents()";
    const auto [start, end] = window(QDateTime::currentDateTime());
    // A reversed span, or no search at all, clears the events through applyEvents({}) instead of
    // asking.
    if (calendarSearch && end >= start)
        calendarSearch->request(start, end);
    else
        applyEvents({});
}

bool Calendar::isSearchIdle() const
{
    return !calendarSearch || calendarSearch->isIdle();
}

void Calendar::applyEvents(const QList<CalendarEvent> &found)
{
    const qsizetype before = m_events.size();
    m_events = found;
    // The count signal fires only when the size changes; a result of different events but the same
    // number emits nothing here, though the subject still updates below.
    if (m_events.size() != before)
        emit numberOfCalendarEventsChanged();

    bool alert = false;
    for (const CalendarEvent &event : std::as_const(m_events)) {
        // The alert holds while now lies strictly between the reminder time and the start: an
        // event at 10:00 with a reminder of 15 minutes alerts from just after 9:45 until just
        // before 10:00. The first such event decides.
        if (event.startTime.addSecs(-60 * qint64(event.reminder)) < QDateTime::currentDateTime()
            && QDateTime::currentDateTime() < event.startTime) {
            alert = true;
            break;
        }
    }
    setCalendarAlert(alert);
    setCalendarSubject(subjectText());
}

QString Calendar::subjectText() const
{
    QString text;
    // One line per event, each ending in a newline; no events give an empty text.
    for (const CalendarEvent &event : m_events)
        text += event.subject + QLatin1Char('\n');
    return text;
}

void Calendar::getNextCalendarEvent()
{
    qCDebug(lcCalendar) << "Calendar::getNextCalendarEvent()";
    setCalendarSubject(subjectText());
    setCalendarTime(QString());
}

void Calendar::onDeviceActiveChanged(bool deviceActive)
{
    qCDebug(lcCalendar) << "Calendar::onDeviceActiveChanged()" << deviceActive;
    if (deviceActive) {
        // start() without an argument keeps kRefreshMs and restarts the count from now; the search
        // right after brings the list up to date after an inactive spell.
        refreshTimer->start();
        getFutureEvents();
        nextEventTimer->start();
    } else {
        // While inactive neither timer fires, but a search already asked for may still arrive
        // through applyEvents.
        refreshTimer->stop();
        nextEventTimer->stop();
    }
}

void Calendar::swipeLeft()
{
    qCDebug(lcCalendar) << "Calendar::swipeLeft()";
    nextEventTimer->start();
    getNextCalendarEvent();
}

void Calendar::setTimerActive(bool active)
{
    if (active)
        nextEventTimer->start();
    else
        nextEventTimer->stop();
    qCDebug(lcCalendar) << "Calendar::setTimerActive(), timerIsActive:" << nextEventTimer->isActive();
}

int Calendar::getIterator()
{
    return m_events.isEmpty() ? -1 : iterator;
}

QVariantMap Calendar::getEventInfos(int index)
{
    qCDebug(lcCalendar) << "Calendar::getEventInfos()" << index;
    // Any index outside the current list, including the -1 that getIterator returns for an empty
    // list, gives an empty map.
    if (index < 0 || index >= m_events.size())
        return QVariantMap();
    const CalendarEvent &event = m_events.at(index);
    const QVariantMap infos{{QStringLiteral("accountId"), event.accountId},
                            {QStringLiteral("eventId"), event.id},
                            {QStringLiteral("startTime"), event.startTime},
                            {QStringLiteral("type"), QStringLiteral("event")}};
    qCDebug(lcCalendar) << "eventInfosToReturn:" << infos;
    return infos;
}
