// glimmora-ctl settings / set: the settings file as the companion UI keeps it.

#include "ctl.h"

#include "platform/jsonfile.h"
#include "settings/settingskeys.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTextStream>

namespace {

// The service's working folder: --dir, else . when it holds the settings,
// else where the systemd unit runs the service.
QString workingFolder(QStringList *arguments)
{
    // An explicit --dir wins, and both it and its value are taken out of the caller's list, so
    // later argument checks see only the remaining words. For example, ["--dir", "/srv/g", "a"]
    // returns "/srv/g" and leaves ["a"]. A --dir given last, with no value after it, is left in
    // place and counts as an ordinary argument.
    const qsizetype at = arguments->indexOf(QStringLiteral("--dir"));
    if (at >= 0 && at + 1 < arguments->size()) {
        const QString dir = arguments->at(at + 1);
        arguments->remove(at, 2);
        return dir;
    }
    // The relative path is checked against the process's current directory, so running from the
    // service's own folder needs no --dir.
    if (QFileInfo::exists(QStringLiteral("data/settings.json")))
        return QStringLiteral(".");
    // When XDG_DATA_HOME is unset, this falls back to ~/.local/share. With HOME=/home/u the result
    // is /home/u/.local/share/glimmora.
    const QString dataHome = QProcessEnvironment::systemEnvironment().value(
        QStringLiteral("XDG_DATA_HOME"), QDir::homePath() + QStringLiteral("/.local/share"));
    return dataHome + QStringLiteral("/glimmora");
}

QString settingsPath(const QString &folder)
{
    // The settings file always sits at data/settings.json below the working folder. For example,
    // "/srv/g" gives "/srv/g/data/settings.json".
    return QDir(folder).filePath(QStringLiteral("data/settings.json"));
}

QString shown(const QJsonValue &value)
{
    // An undefined value means the key is absent from the stored object. Strings print bare,
    // without JSON quotes. Arrays print as one line of compact JSON. Numbers and booleans print as
    // their QVariant text, so true prints as "true".
    if (value.isUndefined())
        return QStringLiteral("(not set)");
    if (value.isString())
        return value.toString();
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return value.toVariant().toString();
}

} // namespace

int Ctl::listSettings(const QStringList &arguments)
{
    QStringList args = arguments;
    // The folder is resolved before the usage check, so --dir and its value never count as extra
    // arguments.
    const QString path = settingsPath(workingFolder(&args));
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!args.isEmpty()) {
        err << "usage: glimmora-ctl settings [--dir DIR]\n";
        return 2;
    }
    const JsonFile::LoadResult loaded = JsonFile::load(path);
    // A missing file is not an error, because every key then has its default. Any other load
    // failure stops with exit code 1, while usage errors use exit code 2.
    if (loaded.status != JsonFile::Status::Ok && loaded.status != JsonFile::Status::Missing) {
        err << "glimmora-ctl: cannot read " << path << ": " << loaded.error << "\n";
        return 1;
    }
    // If the file holds valid JSON that is not an object, toMap yields an empty map and every key
    // shows as not set.
    const QJsonObject stored = QJsonObject::fromVariantMap(loaded.value.toMap());
    out << path << (loaded.status == JsonFile::Status::Missing ? " (missing: every key has its default)" : "")
        << "\n";
    // The keys are listed in SettingKeys::all() order, so every known key appears even when it is
    // absent from the file. Keys in the file that SettingKeys does not know are not printed.
    for (const SettingKeys::Key &key : SettingKeys::all())
        out << "  " << key.name << " = " << shown(stored.value(QLatin1String(key.name))) << "\n      "
            << SettingKeys::typeName(key.type) << ": " << key.meaning << "\n";
    return 0;
}

int Ctl::setSetting(const QStringList &arguments)
{
    QStringList args = arguments;
    const QString folder = workingFolder(&args);
    QTextStream err(stderr);
    // After --dir is stripped, exactly KEY and VALUE must remain; anything else gets the usage
    // text and exit code 2.
    if (args.size() != 2) {
        err << "usage: glimmora-ctl set KEY VALUE [--dir DIR]\n";
        return 2;
    }
    const SettingKeys::Key *key = SettingKeys::find(args.at(0));
    if (!key) {
        err << "glimmora-ctl: unknown setting \"" << args.at(0) << "\"; 'glimmora-ctl settings' lists them\n";
        return 2;
    }
    QString problem;
    // The text is turned into a typed value according to the key's type. On failure the parser's
    // explanation is printed and the file is never opened.
    const std::optional<QVariant> value = SettingKeys::parse(key->type, args.at(1), &problem);
    if (!value) {
        err << "glimmora-ctl: " << key->name << ": " << problem << "\n";
        return 2;
    }

    const QString path = settingsPath(folder);
    const JsonFile::LoadResult loaded = JsonFile::load(path);
    // Writing goes ahead only when the file is missing or loads as a JSON object. An array, a
    // scalar or unreadable text stops with exit code 1.
    const bool isObject = loaded.status == JsonFile::Status::Ok && loaded.value.typeId() == QMetaType::QVariantMap;
    if (loaded.status != JsonFile::Status::Missing && !isObject) {
        // Never replace what cannot be read: it may be the user's only copy.
        err << "glimmora-ctl: " << path << " holds no settings object (" << loaded.error << "); left as it is\n";
        return 1;
    }
    // For a missing file the loaded value is empty, so the new file holds just this key. Otherwise
    // the other keys are kept and only this key's value is replaced.
    QVariantMap settings = loaded.value.toMap();
    settings.insert(QLatin1String(key->name), *value);
    // The folder above the settings file, <folder>/data, must exist before saving, so it is
    // created here if needed.
    if (!JsonFile::makePrivateFolder(QFileInfo(path).path())) {
        err << "glimmora-ctl: cannot create " << QFileInfo(path).path() << "\n";
        return 1;
    }
    QString error;
    if (!JsonFile::save(path, settings, &error)) {
        err << "glimmora-ctl: cannot write " << path << ": " << error << "\n";
        return 1;
    }
    // A running service follows at once, as after the companion UI's change.
    if (*key->command) {
        // Booleans are sent as the words "true" or "false", whatever text the user typed and parse
        // accepted. All other types send the typed text unchanged.
        const QString payload = value->typeId() == QMetaType::Bool ? (value->toBool() ? QStringLiteral("true")
                                                                                       : QStringLiteral("false"))
                                                                   : args.at(1);
        // A failed send still returns 0, because the setting is already on disk and takes effect
        // at the next start.
        if (sendCommand(QString::fromLatin1(key->command), payload.toUtf8()) != 0)
            err << "glimmora-ctl: written; the service reads it at its next start\n";
    }
    return 0;
}
