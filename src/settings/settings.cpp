#include "settings.h"

#include "common/logging.h"
#include "platform/pps/filewatcher.h"
#include "platform/jsonfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
Settings *s_instance = nullptr;
const QString kFileName = QStringLiteral("data/settings.json");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return JsonFile::readCapped(file, JsonFile::kDefaultMaxBytes);
}
} // namespace

Settings *Settings::instance(QObject *parent)
{
    if (!s_instance)
        s_instance = new Settings(parent);
    return s_instance;
}

void Settings::resetInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

Settings::Settings(QObject *)
    : QObject(nullptr)
{
    JsonFile::makePrivateFolder(QFileInfo(kFileName).path());
    if (reload() == Reload::Rejected && QFileInfo::exists(kFileName)) {
        // Whatever the file held cannot be read as settings; keep it for
        // the user instead of overwriting it with our first write.
        JsonFile::keepAside(kFileName);
    }
    if (!QFileInfo::exists(kFileName))
        save();
    watcher = new FileWatcher(this);
    watcher->addPath(kFileName);
    connect(watcher, &FileWatcher::fileChanged, this, &Settings::settingsChanged);
}

Settings::~Settings()
{
    save();
}

QStringList Settings::allKeys() const
{
    return values.keys();
}

bool Settings::contains(const QString &key) const
{
    return values.contains(key);
}

void Settings::clear()
{
    values.clear();
    save();
}

QString Settings::fileName() const
{
    return kFileName;
}

int Settings::remove(const QString &key)
{
    return int(values.remove(key));
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    qCDebug(lcSettings) << "UI - Settings::setValue ->" << key << ":" << value;
    // The companion UI may have replaced the file after our last reload,
    // and our watcher's report may still be queued. Writing our map now
    // would undo that change, so take the file first when it is readable.
    reload();
    values.remove(key);
    values.insert(key, value);
    save();
}

void Settings::sync()
{
    reload();
}

QVariant Settings::value(const QString &key, const QVariant &defaultValue) const
{
    if (key.trimmed().isEmpty())
        return QVariant();
    return values.value(key, defaultValue);
}

QVariant Settings::value(const QString &key) const
{
    return value(key, QVariant());
}

void Settings::save()
{
    const QByteArray bytes =
        QJsonDocument(JsonFile::toJson(values).toObject()).toJson(QJsonDocument::Indented);
    if (JsonFile::saveBytes(kFileName, bytes))
        knownContent = bytes;
}

void Settings::settingsChanged(QString)
{
    qCDebug(lcSettings) << "HL -- Settings::settingsChanged()";
    sync();
}

Settings::Reload Settings::reload()
{
    const QByteArray bytes = readAll(kFileName);
    if (!knownContent.isNull() && bytes == knownContent)
        return Reload::Unchanged;

    const JsonFile::LoadResult loaded = JsonFile::load(kFileName);
    if (loaded.status == JsonFile::Status::Ok && loaded.value.typeId() == QMetaType::QVariantMap) {
        values = loaded.value.toMap();
        knownContent = bytes;
        return Reload::Loaded;
    }
    if (loaded.status == JsonFile::Status::Missing) {
        qCDebug(lcSettings) << "No settings file" << kFileName << "- keeping the values held";
        return Reload::Rejected;
    }
    // A half-written, truncated or foreign file must not wipe the settings
    // held in memory: the next write would otherwise erase them for good.
    const QString reason = loaded.status == JsonFile::Status::Ok
                               ? QStringLiteral("it does not hold a JSON object")
                               : loaded.error;
    qCWarning(lcSettings).noquote() << "Ignoring the settings file" << kFileName << "for now:" << reason
                                    << "- keeping the" << values.size() << "values read before";
    return Reload::Rejected;
}

