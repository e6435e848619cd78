#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

class FileWatcher;

// A PPS object published as a file under the PPS root. Opened with the
// option "delta", the first read returns the whole object and each later
// read only the attributes that changed since the previous read ("-name" for
// removed ones); without it every read returns the whole object. readyRead
// is emitted whenever there is something new to read, also when the writer
// replaces the file by rename.
class PpsObject : public QObject
{
    Q_OBJECT
public:
    // `path` may carry options after "?", e.g. "...notifybar?wait,delta".
    explicit PpsObject(const QString &path, QObject *parent = nullptr);

    // Fails, with error() and errorString() set, when the object does not
    // exist. The mode is accepted for compatibility; objects are read-only.
    bool open(int mode = 2);
    // For an object that does not exist yet: watches for it (its folder
    // too may be missing), opens it once it appears, then emits opened()
    // and, as after open(), readyRead.
    void openWhenCreated();
    bool isOpen() const { return m_open; }
    int error() const { return m_error; }
    QString errorString() const { return m_errorString; }

    // The pending text; ok is false (and the text empty) when there is none.
    QByteArray read(bool *ok = nullptr);

    static QVariantMap decode(const QByteArray &data, bool *ok = nullptr);
    static QByteArray encode(const QVariantMap &map, bool *ok = nullptr);

signals:
    void readyRead();
    void opened();

private:
    using Lines = QMap<QByteArray, QByteArray>; // attribute name -> its whole line

    void onFileChanged();
    void watch();
    bool snapshot(Lines *lines);
    QByteArray changesSince(const Lines &seen, const Lines &now) const;

    QString m_path;
    QByteArray m_objectLine;
    bool m_delta = false;
    bool m_open = false;
    int m_error = 0;
    QString m_errorString;
    FileWatcher *m_watcher = nullptr;
    Lines m_delivered;  // what the reader has been given so far
    Lines m_current;    // the object as last read from the file
    bool m_seen = false;    // the file has been read at least once
};
