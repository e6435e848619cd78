#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class FileWatcher;

// The user's preferences and a few pieces of service state, kept in
// data/settings.json. The companion UI writes the same file; the store
// follows its changes through a file watcher.
class Settings : public QObject
{
    Q_OBJECT
public:
    // The process-wide store, created on the first call. It does not become
    // a child of `parent` and lives until the process ends.
    static Settings *instance(QObject *parent = nullptr);
    // Drops the process-wide store; the next instance() loads the file of
    // the then current working folder. For tests.
    static void resetInstance();

    explicit Settings(QObject *parent = nullptr);
    ~Settings() override;

    Q_INVOKABLE QStringList allKeys() const;
    Q_INVOKABLE bool contains(const QString &key) const;
    Q_INVOKABLE void clear();
    Q_INVOKABLE QString fileName() const;
    Q_INVOKABLE int remove(const QString &key);
    Q_INVOKABLE void setValue(const QString &key, const QVariant &value);
    Q_INVOKABLE void sync();
    Q_INVOKABLE QVariant value(const QString &key, const QVariant &defaultValue) const;
    Q_INVOKABLE QVariant value(const QString &key) const;

    void save();

private slots:
    void settingsChanged(QString path);

private:
    enum class Reload { Loaded, Unchanged, Rejected };
    Reload reload();

    QVariantMap values;
    FileWatcher *watcher = nullptr;
    // The file's bytes as this process last loaded or wrote them; anything
    // else on disk was written by someone else since.
    QByteArray knownContent;
};
