/*
 * Gives a per-installation identifier: the first line of data/installId under the current folder,
 * or else a fresh UUID written there. The result is cached per absolute path for the life of the
 * process.
 */
#include "packageinfo.h"

#include "common/logging.h"
#include "jsonfile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QUuid>

namespace PackageInfo {

QString installId()
{
    // Read once per data folder (tests run in several).
    static QHash<QString, QString> known;
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("data/installId"));
    // A reference into the cache, so the assignments below fill it.
    QString &cached = known[path];
    if (!cached.isEmpty())
        return cached;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        cached = QString::fromLatin1(file.readLine(128)).trimmed();
        if (!cached.isEmpty())
            return cached;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A failed save is logged, and the new id still serves this run.
    if (!JsonFile::saveBytes(path, id.toLatin1() + '\n'))
        qCWarning(lcPlatform) << "The installation id could not be stored; it will change at the next start";
    cached = id;
    return cached;
}

} // namespace PackageInfo
