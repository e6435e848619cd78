#include "calendarservice.h"

#include "common/logging.h"
#include "icalreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Files larger than this are no calendar we can read in one go.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
// What one search reads at most; the files beyond are read at the next.
constexpr qint64 kMaxBytesPerSearch = 256 * 1024 * 1024;
// A parse this large leaves memory worth returning to the system.
constexpr qint64 kTrimAfterBytes = 4 * 1024 * 1024;
// A file changed less than this before it was read may change again within
// the same timestamp tick; it is read once more at the next look.
constexpr qint64 kSettleNs = 2'000'000'000;
// The first step of a long search (see events()).
constexpr qint64 kFirstStep = 7 * 86400;
// Every file is looked at this often even when no change was announced.
constexpr qint64 kFullCheckMs = 60 * 60 * 1000;

struct Found
{
    CalendarOccurrence occurrence;
    const CalendarSeries *series;
    int accountId;
    int order; // file and series order, to keep equal starts stable
};

bool earlier(const Found &a, const Found &b)
{
    if (a.occurrence.start != b.occurrence.start)
        return a.occurrence.start < b.occurrence.start;
    return a.order < b.order;
}

} // namespace

CalendarService::CalendarService(const QString &path)
    : m_path(path)
{
}

CalendarService::~CalendarService() = default;

void CalendarService::noteProblem(const QString &problem)
{
    if (m_reported.contains(problem))
        return;
    m_reported.insert(problem);
    qCInfo(lcCalendar).noquote() << problem;
}

namespace {

// A name the folder's listing counts: "*.ics", not hidden.
bool isCalendarName(const QByteArray &name)
{
    return name.endsWith(".ics") && !name.startsWith('.');
}

// The path of a name in the folder, the same for the listing and for the
// names the kernel reports.
QString inFolder(const QString &folder, const QString &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace

int CalendarService::listFolder(const QString &folder, QStringList *paths, QSet<QString> *links)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return errno;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isCalendarName(name))
            continue;
        unsigned char type = entry->d_type;
        const QString path = inFolder(folder, QFile::decodeName(name));
        struct stat st;
        if (type == DT_UNKNOWN && ::lstat(QFile::encodeName(path).constData(), &st) == 0)
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        if (type == DT_REG || type == DT_LNK)
            paths->append(path);
        if (type == DT_LNK)
            links->insert(path);
    }
    const int error = errno;
    ::closedir(dir);
    std::sort(paths->begin(), paths->end());
    return error;
}

QStringList CalendarService::files(QSet<QString> *changed, bool *checkAll)
{
    const QFileInfo info(m_path);
    if (info.isFile()) {
        *checkAll = true;
        return {m_path};
    }
    if (!m_changes)
        m_changes = std::make_unique<FolderChanges>(m_path);
    const FolderChanges::Changes changes = m_changes->take();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The kernel names what changed, so the list follows without a new
    // listing; the folder is listed again only when its watch lost track
    // (a queue overflow, a new watch), once an hour, or after a listing failed.
    *checkAll = changes.anything || now - m_lastFullCheckMs >= kFullCheckMs || m_listingFailed;
    if (*checkAll) {
        QStringList listed;
        QSet<QString> links;
        const int error = listFolder(m_path, &listed, &links);
        if (error == ENOENT || error == ENOTDIR) {
            m_listed.clear();
            m_links.clear();
            m_lastFullCheckMs = now;
            noteProblem(QStringLiteral("No calendar at %1; no events").arg(m_path));
            return {};
        }
        m_listingFailed = error != 0;
        if (m_listingFailed) {
            // Keep what was known; every file is looked at, and the folder
            // listed again at the next search.
            noteProblem(QStringLiteral("Cannot list the calendar folder %1 (%2); its last listing stands")
                            .arg(m_path, QString::fromLocal8Bit(strerror(error))));
        } else {
            m_listed = listed;
            m_links = links;
            m_lastFullCheckMs = now;
        }
    } else {
        for (const QString &name : changes.names) {
            if (isCalendarName(QFile::encodeName(name)))
                updateListing(inFolder(m_path, name));
        }
    }
    for (const QString &name : changes.names)
        changed->insert(inFolder(m_path, name));
    return m_listed;
}

void CalendarService::updateListing(const QString &path)
{
    struct stat st;
    const bool present = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
    const auto at = std::lower_bound(m_listed.begin(), m_listed.end(), path);
    const bool listed = at != m_listed.end() && *at == path;
    if (present && !listed)
        m_listed.insert(at, path);
    else if (!present && listed)
        m_listed.erase(at);
    if (present && S_ISLNK(st.st_mode))
        m_links.insert(path);
    else
        m_links.remove(path);
}

std::shared_ptr<const QList<CalendarSeries>> CalendarService::seriesOf(const QString &file, bool check, int *accountId)
{
    const auto known = m_files.constFind(file);
    if (!check && known != m_files.cend() && !known->recent) {
        *accountId = known->accountId;
        return known->series;
    }
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0) {
        m_files.remove(file);
        return nullptr;
    }
    Stamp stamp;
    stamp.size = qint64(st.st_size);
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.changedNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    stamp.inode = quint64(st.st_ino);
    stamp.device = quint64(st.st_dev);

    const auto cached = m_files.constFind(file);
    if (cached != m_files.cend() && cached->stamp == stamp && !cached->recent) {
        *accountId = cached->accountId;
        return cached->series;
    }

    File entry;
    entry.stamp = stamp;
    // A time stamp in the future is no sign of a change still going on.
    const qint64 age = QDateTime::currentMSecsSinceEpoch() * 1'000'000 - stamp.modifiedNs;
    entry.recent = age >= 0 && age < kSettleNs;
    entry.accountId = calendarStableId(QFileInfo(file).fileName().toUtf8());
    QFile f(file);
    if (!S_ISREG(st.st_mode)) {
        // A pipe would block the search for ever, a device never end.
        noteProblem(QStringLiteral("%1 is not a regular file; it is not read").arg(file));
        entry.series = std::make_shared<const QList<CalendarSeries>>();
    } else if (stamp.size > kMaxFileBytes) {
        noteProblem(QStringLiteral("The calendar file %1 is larger than %2 MiB; it is not read").arg(file).arg(kMaxFileBytes >> 20));
        entry.series = std::make_shared<const QList<CalendarSeries>>();
    } else if (m_bytesRead + stamp.size > kMaxBytesPerSearch) {
        // Read at a later search, once these are known; what it said before stands.
        noteProblem(QStringLiteral("A search read more than %1 MiB of calendar files; the rest are read at the next searches")
                        .arg(kMaxBytesPerSearch >> 20));
        if (cached == m_files.cend())
            return nullptr;
        File &known = m_files[file];
        known.recent = true; // looked at again at the next search
        *accountId = known.accountId;
        return known.series;
    } else if (!f.open(QIODevice::ReadOnly)) {
        noteProblem(QStringLiteral("Cannot read the calendar file %1 (%2)").arg(file, f.errorString()));
        // What the file said when it could be read stands (out of file
        // descriptors for a moment, say); a failed read is never kept as
        // the file's content: tried again at the next look.
        entry.series = cached != m_files.cend() ? cached->series : std::make_shared<const QList<CalendarSeries>>();
        entry.recent = true;
    } else {
        // A file that grew since it was looked at is read again at the next look.
        const QByteArray text = f.read(stamp.size + 1);
        entry.recent |= text.size() != stamp.size;
        m_bytesRead += text.size();
        QStringList problems;
        entry.series = std::make_shared<const QList<CalendarSeries>>(IcalReader(m_zones).read(text, &problems));
        for (const QString &problem : std::as_const(problems))
            noteProblem(QStringLiteral("%1: %2").arg(file, problem));
#ifdef __GLIBC__
        // libical's many small blocks stay with the process after a large
        // file; give them back.
        if (text.size() >= kTrimAfterBytes)
            malloc_trim(0);
#endif
    }
    *accountId = entry.accountId;
    m_files.insert(file, entry);
    return entry.series;
}

QList<CalendarEvent> CalendarService::events(const QDateTime &start, const QDateTime &end)
{
    const qint64 from = start.toSecsSinceEpoch();
    const qint64 to = end.toSecsSinceEpoch();
    CalendarZone::followSystemZone();
    m_bytesRead = 0;

    // Holds the series of this search alive while their occurrences are used.
    QList<std::shared_ptr<const QList<CalendarSeries>>> held;
    struct Source
    {
        const CalendarSeries *series;
        int accountId;
        const QString *file;
    };
    QList<Source> sources;
    QSet<QString> changed;
    bool checkAll = false;
    const QStringList paths = files(&changed, &checkAll);
    for (const QString &file : paths) {
        int accountId = 0;
        // A link's target may change where the folder's watch cannot see.
        const bool link = m_links.contains(file);
        const auto series = seriesOf(file, checkAll || link || changed.contains(file), &accountId);
        if (!series)
            continue;
        held << series;
        for (const CalendarSeries &s : *series)
            sources.append({&s, accountId, &file});
    }

    // A long window is searched in growing steps: the earliest events fill
    // the list long before the end of a window of years, and expanding every
    // series to that end would cost far more than the events shown.
    QList<Found> found;
    QList<CalendarOccurrence> occurrences;
    QList<CalendarSeries::Budget> budgets(sources.size());
    for (CalendarSeries::Budget &budget : budgets)
        budget.limitNs = m_ruleBudgetNs;
    bool cut = false;
    qint64 horizon = to - from > kFirstStep ? from + kFirstStep : to;
    for (;;) {
        found.clear();
        cut = false;
        for (int order = 0; order < sources.size(); ++order) {
            const Source &source = sources.at(order);
            occurrences.clear();
            switch (source.series->expand(from, horizon, &occurrences, &budgets[order])) {
            case CalendarSeries::Complete:
                break;
            case CalendarSeries::Cut:
                noteProblem(QStringLiteral("%1: the event \"%2\" has more occurrences than are shown")
                                .arg(*source.file, QString::fromUtf8(source.series->uid)));
                break;
            case CalendarSeries::RulesDropped:
                noteProblem(QStringLiteral("%1: the rules of the event \"%2\" took more than %3 s in one search; "
                                           "they are skipped until the file changes")
                                .arg(*source.file, QString::fromUtf8(source.series->uid))
                                .arg(m_ruleBudgetNs / 1'000'000'000.0));
                break;
            }
            for (const CalendarOccurrence &o : std::as_const(occurrences))
                found.append({o, source.series, source.accountId, order});
            // Keep only the earliest, so that memory stays bounded too.
            if (found.size() > 2 * kMaxEventsPerSearch) {
                std::nth_element(found.begin(), found.begin() + kMaxEventsPerSearch, found.end(), earlier);
                found.resize(kMaxEventsPerSearch);
                cut = true;
            }
        }
        if (horizon >= to || found.size() >= kMaxEventsPerSearch)
            break;
        horizon = qMin(to, from + (horizon - from) * 8);
    }
    // Files that are gone leave the cache.
    if (m_files.size() > paths.size()) {
        const QSet<QString> present(paths.cbegin(), paths.cend());
        m_files.removeIf([&](const auto &it) { return !present.contains(it.key()); });
    }

    std::sort(found.begin(), found.end(), earlier);
    if (found.size() > kMaxEventsPerSearch) {
        found.resize(kMaxEventsPerSearch);
        cut = true;
    }
    if (cut)
        noteProblem(QStringLiteral("A search found more than %1 events; only the earliest are shown").arg(kMaxEventsPerSearch));

    QList<CalendarEvent> events;
    events.reserve(found.size());
    for (const Found &f : std::as_const(found)) {
        const CalendarOccurrence &o = f.occurrence;
        CalendarEvent event;
        event.subject = o.entry->subject;
        event.startTime = QDateTime::fromSecsSinceEpoch(o.start);
        event.reminder = o.entry->reminderMinutes(o.start, o.end, o.once);
        event.accountId = f.accountId;
        event.id = calendarStableId(f.series->uid + '@' + QByteArray::number(o.original));
        events << event;
    }
    return events;
}
