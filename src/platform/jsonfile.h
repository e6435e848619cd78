#pragma once

#include <QIODevice>
#include <QJsonValue>
#include <QString>
#include <QVariant>

// Small helpers for the JSON files of the data folder. Every write goes
// through QSaveFile, so a reader (or a crash) sees the old or the new file,
// never a torn one.
namespace JsonFile {

enum class Status {
    Ok,         // the file held one JSON value
    Missing,    // no such file
    Unreadable, // could not be opened or was larger than the cap
    Invalid,    // not JSON (empty, truncated, binary ...)
};

struct LoadResult
{
    QVariant value; // the JSON value as a variant; invalid unless status is Ok
    Status status = Status::Missing;
    QString error;  // a readable reason when status is not Ok
};

// Files above this size are not read; they cannot be ours.
constexpr qint64 kDefaultMaxBytes = 16 * 1024 * 1024;

LoadResult load(const QString &path, qint64 maxBytes = kDefaultMaxBytes);

// At most maxBytes + 1 bytes from the device, so that a caller can tell an
// over-long file from one that fits.
QByteArray readCapped(QIODevice &device, qint64 maxBytes);

// Writes the value as JSON, whole, renamed into place. Returns false (and
// leaves any old file untouched) when the write fails.
bool save(const QString &path, const QVariant &value, QString *error = nullptr);
bool saveBytes(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Creates a folder only its owner can enter (0700); an existing folder
// keeps its modes. False when it cannot be created.
bool makePrivateFolder(const QString &path);

// Moves a damaged file out of the way so that the next save does not destroy
// it. Returns the new name, or an empty text when the move failed.
QString keepAside(const QString &path);

// Variant to JSON, writing date-times as ISO 8601 text with their offset.
QJsonValue toJson(const QVariant &value);

} // namespace JsonFile
