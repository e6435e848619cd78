#include "jsonfile.h"

#include "common/logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

namespace JsonFile {

QByteArray readCapped(QIODevice &device, qint64 maxBytes)
{
    // read(n) reserves n bytes up front; a 16 MiB reservation for a file of
    // a few hundred bytes costs more than the parse. Read in small pieces.
    constexpr qint64 kChunk = 64 * 1024;
    QByteArray text;
    while (text.size() <= maxBytes) {
        const QByteArray chunk = device.read(qMin(kChunk, maxBytes + 1 - text.size()));
        if (chunk.isEmpty())
            break;
        text += chunk;
    }
    return text;
}

LoadResult load(const QString &path, qint64 maxBytes)
{
    LoadResult result;
    QFile file(path);
    if (!file.exists()) {
        result.status = Status::Missing;
        result.error = QStringLiteral("no such file");
        return result;
    }
    if (file.size() > maxBytes) {
        result.status = Status::Unreadable;
        result.error = QStringLiteral("file is %1 bytes, more than the %2 bytes accepted")
                           .arg(file.size()).arg(maxBytes);
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = Status::Unreadable;
        result.error = file.errorString();
        return result;
    }
    // Wrap the text so that any JSON value, not only objects and arrays,
    // can stand at the top of the file.
    const QByteArray text = readCapped(file, maxBytes);
    if (text.trimmed().isEmpty()) {
        result.status = Status::Invalid;
        result.error = QStringLiteral("file is empty");
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "\n]", &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        result.status = Status::Invalid;
        result.error = parseError.error != QJsonParseError::NoError
                           ? parseError.errorString()
                           : QStringLiteral("not a single JSON value");
        return result;
    }
    result.status = Status::Ok;
    result.value = doc.array().first().toVariant();
    return result;
}

QJsonValue toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QVariant &element : value.toList())
            array.append(toJson(element));
        return array;
    }
    case QMetaType::QDateTime: {
        // Keep the offset, so that the text reads back as the same moment
        // on a machine in another time zone.
        const QDateTime dt = value.toDateTime();
        return dt.toOffsetFromUtc(dt.offsetFromUtc()).toString(Qt::ISODate);
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

bool makePrivateFolder(const QString &path)
{
    QDir dir(path);
    if (dir.exists())
        return true; // the user's own choice of modes stands
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool saveBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    // write() only fills Qt's buffer, and commit() does not notice when the
    // final flush fails (a full disk): it would rename an empty file into
    // place. Flush first and give up on any error.
    // A new file is the user's alone: it holds places, VIP keys and account
    // names. An existing one keeps the modes it has (QSaveFile copies them).
    const bool opened = file.open(QIODevice::WriteOnly)
                        && (existed || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    if (!opened || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        qCWarning(lcPlatform).noquote() << "Could not write" << path << "-" << reason
                                         << "- the previous file is left as it was";
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

bool save(const QString &path, const QVariant &value, QString *error)
{
    const QJsonValue json = toJson(value);
    QByteArray bytes;
    if (json.isObject())
        bytes = QJsonDocument(json.toObject()).toJson(QJsonDocument::Indented);
    else if (json.isArray())
        bytes = QJsonDocument(json.toArray()).toJson(QJsonDocument::Indented);
    else {
        // A scalar: serialise it inside an array and strip the brackets.
        bytes = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
        bytes = bytes.mid(1, bytes.size() - 2) + '\n';
    }
    return saveBytes(path, bytes, error);
}

QString keepAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target)) {
        qCWarning(lcPlatform).noquote() << "Could not move the damaged file" << path << "aside";
        return QString();
    }
    qCWarning(lcPlatform).noquote() << "Kept the damaged file" << path << "as" << target;
    return target;
}

} // namespace JsonFile
