#pragma once

#include "calendarservice.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QThread>

#include <optional>

// Runs the calendar's searches on a thread of its own. libical cannot be
// interrupted inside a call, and a hostile file or rule can keep it busy
// for seconds; the service's event loop must never wait for that. One
// search runs at a time; a request made meanwhile waits, and a newer one
// replaces it. The results come back on the requester's thread.
class CalendarSearch : public QObject
{
    Q_OBJECT
public:
    explicit CalendarSearch(const QString &path, QObject *parent = nullptr);
    ~CalendarSearch() override;

    // Asks for the events that overlap [start, end].
    void request(const QDateTime &start, const QDateTime &end);
    // No search runs and none waits.
    bool isIdle() const { return !m_running && !m_waiting; }

signals:
    void found(const QList<CalendarEvent> &events);

private:
    class Worker;
    void post(const QDateTime &start, const QDateTime &end);
    void onDone(const QList<CalendarEvent> &events);

    QThread m_thread;
    Worker *m_worker = nullptr;
    bool m_running = false;
    std::optional<QPair<QDateTime, QDateTime>> m_waiting;
};
