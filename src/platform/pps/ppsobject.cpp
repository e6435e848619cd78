/*
 * Serves one PPS object file to a reader. snapshot reads the file into a map from each attribute
 * name to its raw line. onFileChanged, driven by a FileWatcher, compares snapshots and emits
 * readyRead. read turns the difference between what was delivered and the current snapshot into
 * text behind the object line: in delta mode that difference is against the previous read,
 * otherwise against nothing, so each read gives the whole object.
 */
#include "ppsobject.h"

#include "common/logging.h"
#include "filewatcher.h"
#include "ppscodec.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {
// PPS objects are small; a larger file is no object we can serve.
constexpr qint64 kMaxObjectBytes = 16 * 1024 * 1024;

QByteArray attributeName(const QByteArray &line)
{
    QByteArray rest = line;
    while (rest.startsWith('[') && rest.contains(']'))
        rest.remove(0, rest.indexOf(']') + 1);
    const qsizetype colon = rest.indexOf(':');
    return colon < 0 ? rest : rest.left(colon);
}
} // namespace

PpsObject::PpsObject(const QString &path, QObject *parent)
    : QObject(parent)
{
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    m_path = question < 0 ? path : path.left(question);
    // For "...notifybar?wait,delta" the path becomes "...notifybar", delta is on, and the object
    // line is "@notifybar"; options other than delta have no effect.
    const QStringList options = question < 0 ? QStringList() : path.mid(question + 1).split(QLatin1Char(','));
    m_delta = options.contains(QLatin1String("delta"));
    m_objectLine = '@' + QFileInfo(m_path).fileName().toUtf8() + '\n';
}

bool PpsObject::open(int)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The error is derived from existence: an existing but unreadable file reports EACCES, a
        // missing one ENOENT.
        m_error = QFileInfo::exists(m_path) ? EACCES : ENOENT;
        m_errorString = QString::fromLocal8Bit(std::strerror(m_error));
        return false;
    }
    m_open = true;
    watch();
    // The object can be read at once; readers that wait for readyRead
    // get the whole object as soon as the loop runs.
    m_seen = snapshot(&m_current);
    // Deferred so the caller can connect to readyRead after open returns; in delta mode nothing is
    // emitted while there is nothing undelivered.
    QTimer::singleShot(0, this, [this] {
        if (!m_delta || !changesSince(m_delivered, m_current).isEmpty())
            emit readyRead();
    });
    return true;
}

void PpsObject::watch()
{
    if (m_watcher)
        return;
    m_watcher = new FileWatcher(this);
    m_watcher->addPath(m_path);
    connect(m_watcher, &FileWatcher::fileChanged, this, &PpsObject::onFileChanged);
}

void PpsObject::openWhenCreated()
{
    if (m_open)
        return;
    watch();
    // It may have appeared between the failed open and now.
    QTimer::singleShot(0, this, &PpsObject::onFileChanged);
}

bool PpsObject::snapshot(Lines *lines)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false; // between a delete and the new file; the next change brings it
    if (file.size() > kMaxObjectBytes) {
        qCWarning(lcPps).noquote() << "Ignoring" << m_path << "- it is" << file.size() << "bytes long";
        return false;
    }
    lines->clear();
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Object lines such as "@x" or "+@x" are skipped, leaving one entry per attribute; a later
        // line with the same name replaces an earlier one.
        if (line.isEmpty() || line.startsWith('@') || (line.size() > 1 && line.at(1) == '@'))
            continue;
        lines->insert(attributeName(line), line);
    }
    return true;
}

QByteArray PpsObject::changesSince(const Lines &seen, const Lines &now) const
{
    QByteArray text;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // With seen {a: "a::1"} and now {a: "a::2", b: "b::x"} the result is "a::2\nb::x\n"; an
        // attribute found only in seen adds "-a".
        if (seen.value(it.key()) != it.value())
            text += it.value() + '\n';
    }
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (!now.contains(it.key()))
            text += '-' + it.key() + '\n';
    }
    return text;
}

void PpsObject::onFileChanged()
{
    if (!m_open) {
        if (open())
            emit opened();
        return;
    }
    Lines now;
    if (!snapshot(&now))
        return;
    // Without delta, the first successful snapshot counts as a change even when it equals
    // m_current, because the snapshot in open may have failed.
    const bool changed = m_delta ? !changesSince(m_delivered, now).isEmpty() : (now != m_current || !m_seen);
    m_seen = true;
    m_current = now;
    if (!changed)
        return;
    emit readyRead();
}

QByteArray PpsObject::read(bool *ok)
{
    const QByteArray changes = changesSince(m_delta ? m_delivered : Lines(), m_current);
    const QByteArray text = m_delta && changes.isEmpty() ? QByteArray() : m_objectLine + changes;
    m_delivered = m_current;
    if (ok)
        *ok = !text.isEmpty();
    return text;
}

QVariantMap PpsObject::decode(const QByteArray &data, bool *ok)
{
    return PpsCodec::decode(data, ok);
}

QByteArray PpsObject::encode(const QVariantMap &map, bool *ok)
{
    return PpsCodec::encode(map, ok);
}
