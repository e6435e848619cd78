// glimmora-sim hub: publishes account entries into the notification-bar PPS
// object the way the hub does, replacing the file whole.

#include "simcommands.h"

#include "common/config.h"
#include "platform/jsonfile.h"
#include "platform/pps/ppsobject.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

QString notifybarPath(const QString &root)
{
    return QDir(root).filePath(QStringLiteral("services/pim/notifybar"));
}

// Returns the attributes of the @notifybar object. A missing or unreadable file gives an empty
// map, so the first publication starts with an empty list and seq 0.
QVariantMap readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    bool ok = false;
    const QVariantMap decoded = PpsObject::decode(file.readAll(), &ok);
    return decoded.value(QStringLiteral("@notifybar")).toMap();
}

// Two entries are the same account when both icon and accountName match. The unread count and the
// splat flag are ignored, so an update replaces the earlier entry for that account.
bool sameAccount(const QVariantMap &a, const QVariantMap &b)
{
    return a.value(QStringLiteral("icon")) == b.value(QStringLiteral("icon"))
           && a.value(QStringLiteral("accountName")) == b.value(QStringLiteral("accountName"));
}

} // namespace

// Reads the current notification-bar object, edits its dat list according to the options, bumps
// seq and writes the whole file back. Exit code 2 means bad options, and 1 means an encode or
// write failure.
int runHub(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Publishes a hub account update into <pps-root>/services/pim/notifybar.\n"
        "The entry replaces the one with the same icon and name; other entries stay."));
    parser.addHelpOption();
    const QCommandLineOption root(QStringLiteral("pps-root"), QStringLiteral("PPS root folder"),
                                  QStringLiteral("dir"), Config::current().ppsRoot);
    const QCommandLineOption icon(QStringLiteral("icon"), QStringLiteral("icon path of the account"),
                                  QStringLiteral("path"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("account name as the hub shows it"),
                                  QStringLiteral("text"));
    const QCommandLineOption unread(QStringLiteral("unread"), QStringLiteral("unread count"),
                                    QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption splat(QStringLiteral("splat"), QStringLiteral("set the new-item marker"));
    const QCommandLineOption remove(QStringLiteral("remove"), QStringLiteral("remove the entry instead"));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("publish this entry alone, dropping the others"));
    const QCommandLineOption clear(QStringLiteral("clear"), QStringLiteral("publish an empty account list"));
    parser.addOptions({root, icon, name, unread, splat, remove, only, clear});
    parser.process(arguments);

    QTextStream err(stderr);
    const QString path = notifybarPath(parser.value(root));
    QVariantMap object = readObject(path);
    QVariantList dat = object.value(QStringLiteral("dat")).toList();

    // --clear empties the list and ignores the entry options, but seq is still bumped below.
    if (parser.isSet(clear)) {
        dat.clear();
    } else {
        // At least one of --icon and --name is needed to identify the entry. The one not given is
        // stored as an empty string.
        if (!parser.isSet(icon) && !parser.isSet(name)) {
            err << "glimmora-sim hub: give --icon and/or --name (or --clear)\n";
            return 2;
        }
        bool numeric = false;
        const int count = parser.value(unread).toInt(&numeric);
        // A non-number or a negative value for --unread is refused, while 0 is allowed and is the
        // default.
        if (!numeric || count < 0) {
            err << "glimmora-sim hub: --unread takes a whole number of 0 or more\n";
            return 2;
        }
        QVariantMap entry{{QStringLiteral("icon"), parser.value(icon)},
                          {QStringLiteral("accountName"), parser.value(name)},
                          {QStringLiteral("unreadCount"), count},
                          {QStringLiteral("splat"), parser.isSet(splat)}};
        // --only drops every other entry first, so the list ends up holding just this one.
        if (parser.isSet(only))
            dat.clear();
        // Every matching entry is removed before the append, so an update leaves one entry for the
        // account, now at the end of the list. With --remove, nothing is appended and the account
        // simply disappears.
        dat.removeIf([&](const QVariant &e) { return sameAccount(e.toMap(), entry); });
        if (!parser.isSet(remove))
            dat.append(entry);
    }
    object.insert(QStringLiteral("dat"), dat);
    // Like the hub, every publication changes the object, even when the
    // account list stays the same.
    object.insert(QStringLiteral("seq"), object.value(QStringLiteral("seq")).toInt() + 1);

    bool ok = false;
    const QByteArray text = PpsObject::encode({{QStringLiteral("@notifybar"), object}}, &ok);
    if (!ok) {
        err << "glimmora-sim hub: the object cannot be written as PPS text\n";
        return 1;
    }
    // The object file is replaced whole; other objects under the PPS root are not touched.
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    if (!JsonFile::saveBytes(path, text, &error)) {
        err << "glimmora-sim hub: cannot write " << path << ": " << error << "\n";
        return 1;
    }
    return 0;
}
