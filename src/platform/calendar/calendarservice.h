#pragma once

#include "calendarseries.h"
#include "calendarzone.h"
#include "folderchanges.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

// One occurrence of a calendar event.
struct CalendarEvent
{
    QString subject;
    QDateTime startTime;  // local time
    int reminder = 0;     // minutes before the start; 0 without a reminder
    int accountId = 0;    // stable per calendar file
    int id = 0;           // stable per event occurrence
};

// The device calendar: an iCalendar file, or a folder of .ics files as
// calendar sync tools keep them. A file is read again only when it changed
// (size, modification or change time, or inode). In a folder, the kernel tells which
// files changed, so a search over thousands of unchanged files does not
// look at each; once an hour every file is looked at all the same, for
// folders whose changes the kernel does not see (network file systems).
class CalendarService
{
public:
    // Bounds on the work of one search; what they cut is logged once.
    static constexpr int kMaxEventsPerSearch = 10000;

    explicit CalendarService(const QString &path);
    ~CalendarService();

    // The occurrences that overlap [start, end] (an event without length:
    // that start inside it), recurring events expanded, cancelled ones left
    // out, in start order.
    QList<CalendarEvent> events(const QDateTime &start, const QDateTime &end);

    QString path() const { return m_path; }

    // The folder's calendar files ("*.ics", not hidden; regular files and
    // links) in name order, and which of them are links, with one readdir
    // pass: QDir takes ten times as long on tens of thousands of files.
    // Returns the errno of a failure, 0 on success.
    static int listFolder(const QString &folder, QStringList *paths, QSet<QString> *links);

    // The time one series' rules may take in one search (tests shorten it).
    void setRuleBudget(qint64 ns) { m_ruleBudgetNs = ns; }

private:
    struct Stamp
    {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0; // st_ctim: a rewrite that restores mtime (cp -p, rsync -t) still moves it
        quint64 inode = 0;
        quint64 device = 0;
        bool operator==(const Stamp &o) const
        {
            return size == o.size && modifiedNs == o.modifiedNs && changedNs == o.changedNs && inode == o.inode
                   && device == o.device;
        }
    };
    struct File
    {
        Stamp stamp;
        bool recent = false;  // changed just before it was read, or could not be read: read it again
        int accountId = 0;
        std::shared_ptr<const QList<CalendarSeries>> series;
    };

    QStringList files(QSet<QString> *changed, bool *checkAll);
    // Adds or removes one path of the folder, as it now is.
    void updateListing(const QString &path);
    std::shared_ptr<const QList<CalendarSeries>> seriesOf(const QString &file, bool check, int *accountId);
    void noteProblem(const QString &problem);

    QString m_path;
    qint64 m_ruleBudgetNs = CalendarSeries::kRuleBudgetNs;
    std::unique_ptr<FolderChanges> m_changes;
    QStringList m_listed;          // the folder's .ics files, sorted, as last listed and changed since
    QSet<QString> m_links;         // the listed entries that are symbolic links
    bool m_listingFailed = false;  // list again at the next search
    qint64 m_lastFullCheckMs = 0;
    qint64 m_bytesRead = 0;  // in the search under way
    CalendarZones m_zones;  // outlives every series that points into it
    QHash<QString, File> m_files;
    QSet<QString> m_reported; // each problem is logged once
};
