/*
 * Runs calendar searches on a thread of their own. The Worker is moved to that thread, search
 * calls are queued to it, and its done signal is queued back to onDone on the owner's thread.
 * m_running and m_waiting allow at most one search in flight and one pending; onDone starts the
 * pending search instead of emitting the older result.
 */
#include "calendarsearch.h"

#include "common/logging.h"

#include <QElapsedTimer>

#include <memory>

// Lives on the search thread and owns the engine there, with its caches and
// its inotify watch.
class CalendarSearch::Worker : public QObject
{
    Q_OBJECT
public:
    explicit Worker(const QString &path) : m_path(path) {}

    void search(const QDateTime &start, const QDateTime &end)
    {
        // The CalendarService is created on the first search, so it is built on the worker thread.
        if (!m_service)
            m_service = std::make_unique<CalendarService>(m_path);
        QElapsedTimer took;
        took.start();
        const QList<CalendarEvent> events = m_service->events(start, end);
        qCDebug(lcCalendar) << "Found" << events.size() << "events in" << took.elapsed() << "ms";
        emit done(events);
    }

signals:
    void done(const QList<CalendarEvent> &events);

private:
    QString m_path;
    std::unique_ptr<CalendarService> m_service;
};

CalendarSearch::CalendarSearch(const QString &path, QObject *parent)
    : QObject(parent), m_worker(new Worker(path))
{
    qRegisterMetaType<QList<CalendarEvent>>();
    m_thread.setObjectName(QStringLiteral("calendar search"));
    m_worker->moveToThread(&m_thread);
    // The worker is deleted on its own thread once that thread's event loop ends.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &Worker::done, this, &CalendarSearch::onDone, Qt::QueuedConnection);
    m_thread.start();
}

CalendarSearch::~CalendarSearch()
{
    // A search in libical cannot be stopped; the last one is waited for.
    m_thread.quit();
    // wait() blocks until the current search returns, so destruction can take as long as that
    // search.
    m_thread.wait();
}

void CalendarSearch::request(const QDateTime &start, const QDateTime &end)
{
    if (m_running) {
        // Replaces any earlier waiting request, so only the latest range runs next.
        m_waiting = qMakePair(start, end);
        return;
    }
    post(start, end);
}

void CalendarSearch::post(const QDateTime &start, const QDateTime &end)
{
    m_running = true;
    // The lambda runs on the worker thread from its event loop; m_running is set first so that
    // requests made before completion wait.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, start, end] { worker->search(start, end); },
                              Qt::QueuedConnection);
}

void CalendarSearch::onDone(const QList<CalendarEvent> &events)
{
    m_running = false;
    if (m_waiting) {
        // A newer request is waiting: its result supersedes this one.
        const auto [start, end] = *m_waiting;
        m_waiting.reset();
        post(start, end);
        return;
    }
    // Emitted only when no newer request arrived during this search.
    emit found(events);
}

#include "calendarsearch.moc"
