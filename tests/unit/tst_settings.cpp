/*
 * Checks Settings, a key-value store kept as one JSON object in data/settings.json under a scratch
 * working folder. Each test builds one or more Settings objects and compares their lookups with
 * what fileContent reads back from disk. This covers both the values held in memory and the
 * moments they are saved. Cases cover folder and file modes, first-start creation, key lookup
 * rules, removals that wait for the next write, key sorting, and damaged files at start and on
 * reload. Others cover merging with another writer's changes, following replacements by rename or
 * by delete-and-write, date-time round trips and the shared instance.
 */
#include "scratchdir.h"
#include "settings/settings.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

namespace {
// A relative path, resolved inside the working folder that ScratchDir sets up.
const QString kFile = QStringLiteral("data/settings.json");

QVariantMap fileContent()
{
    // Text that does not parse as a JSON object yields an empty map.
    return QJsonDocument::fromJson(ScratchDir::read(kFile)).object().toVariantMap();
}

// Replaces the file the way the companion UI does: write aside, rename over.
void replaceByRename(const QByteArray &bytes)
{
    ScratchDir::write(kFile + QStringLiteral(".tmp"), bytes);
    // The rename replaces the file whole, so a reader sees either the old or the new text.
    QVERIFY(::rename(qPrintable(kFile + QStringLiteral(".tmp")), qPrintable(kFile)) == 0);
}
} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    // The data folder holds the place, the VIP keys and the account names:
    // created for its owner alone; modes the user chose stay.
    void dataIsTheOwnersAlone()
    {
        ScratchDir scratch;
        // Removing the folder makes Settings create the folder and the file itself, and choose
        // their modes.
        QVERIFY(QDir("data").removeRecursively());
        // Owner, group and others; Qt's "user" bits repeat the owner's.
        const auto modes = [](const QString &path) { return QFile::permissions(path) & QFileDevice::Permissions(0x7077); };
        {
            Settings settings;
            settings.setValue("placeSelected", "48.1,11.6");
        }
        // The folder gets read, write and search for its owner only; the file gets read and write
        // for its owner only.
        QCOMPARE(modes("data"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(modes("data/settings.json"), QFile::ReadOwner | QFile::WriteOwner);
        const QFileDevice::Permissions chosen = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        // A mode the user sets afterwards must survive the next save.
        QVERIFY(QFile::setPermissions("data/settings.json", chosen));
        Settings settings;
        settings.setValue("placeSelected", "Munich");
        QCOMPARE(modes("data/settings.json"), chosen);
    }

    void firstStartCreatesAnEmptyObject()
    {
        ScratchDir scratch;
        Settings settings;
        QVERIFY(QFile::exists(kFile));
        QCOMPARE(QJsonDocument::fromJson(ScratchDir::read(kFile)).isObject(), true);
        QVERIFY(settings.allKeys().isEmpty());
        // fileName gives back the relative path, not an absolute one.
        QCOMPARE(settings.fileName(), kFile);
    }

    void keyLookup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("defaultValue");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("stored key") << "showWeatherDropDown" << QVariant(true) << QVariant(false);
        QTest::newRow("absent key gives the default") << "placeSelected" << QVariant("x") << QVariant("x");
        // Keys are not trimmed, so the leading blank misses the stored key and the default comes
        // back.
        QTest::newRow("leading blank does not find the key") << " showWeatherDropDown" << QVariant(true)
                                                             << QVariant(true);
        // A blank or empty key returns an invalid QVariant, ignoring the default.
        QTest::newRow("blank key is invalid despite a default") << "   " << QVariant(true) << QVariant();
        QTest::newRow("empty key is invalid") << "" << QVariant(true) << QVariant();
        QTest::newRow("keys are case-sensitive") << "ShowWeatherDropDown" << QVariant(7) << QVariant(7);
    }
    void keyLookup()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, defaultValue);
        QFETCH(QVariant, expected);
        ScratchDir scratch;
        ScratchDir::write(kFile, "{\"showWeatherDropDown\": false}");
        Settings settings;
        QCOMPARE(settings.value(key, defaultValue), expected);
    }

    void removeIsNotSavedUntilTheNextWrite()
    {
        ScratchDir scratch;
        {
            Settings settings;
            settings.setValue(QStringLiteral("a"), 1);
            settings.setValue(QStringLiteral("b"), 2);
            // remove returns how many entries it removed: 1 the first time, 0 the second.
            QCOMPARE(settings.remove(QStringLiteral("a")), 1);
            QCOMPARE(settings.remove(QStringLiteral("a")), 0);
            // remove alone does not save, so the file still holds "a".
            QVERIFY(fileContent().contains(QStringLiteral("a")));
            // Dropping the store without its final save is a process restart.
            ScratchDir::write(kFile + ".keep", ScratchDir::read(kFile));
        }
        // Puts back the copy taken before the destructor's save, as if the process had stopped
        // after the remove.
        QFile::remove(kFile);
        QFile::rename(kFile + ".keep", kFile);
        Settings restarted;
        QVERIFY(restarted.contains(QStringLiteral("a")));
        restarted.remove(QStringLiteral("a"));
        restarted.setValue(QStringLiteral("b"), 3);
        // The next setValue saves the whole store, and with it the earlier removal.
        QVERIFY(!fileContent().contains(QStringLiteral("a")));
        QCOMPARE(fileContent().value(QStringLiteral("b")).toInt(), 3);
    }

    void clearEmptiesTheFile()
    {
        ScratchDir scratch;
        Settings settings;
        settings.setValue(QStringLiteral("a"), 1);
        settings.clear();
        QVERIFY(settings.allKeys().isEmpty());
        // clear saves at once, leaving an empty JSON object on disk.
        QVERIFY(fileContent().isEmpty());
    }

    void allKeysAreSorted()
    {
        ScratchDir scratch;
        ScratchDir::write(kFile, "{\"b\": 1, \"Z\": 2, \"a\": 3}");
        Settings settings;
        // Keys sort by character code, so "Z" comes before the lower-case keys.
        QCOMPARE(settings.allKeys(), QStringList({"Z", "a", "b"}));
    }

    void unreadableFileAtStartIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("truncated") << QByteArray("{\"vipModeOn\": tr");
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
    }
    void unreadableFileAtStartIsKeptAside()
    {
        QFETCH(QByteArray, content);
        ScratchDir scratch;
        ScratchDir::write(kFile, content);
        Settings settings;
        QVERIFY(settings.allKeys().isEmpty());
        // The bad bytes are kept in exactly one file named "settings.json.damaged-" plus a suffix,
        // and the file itself is rewritten as an empty object.
        const QStringList aside = QDir(QStringLiteral("data")).entryList({"settings.json.damaged-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(ScratchDir::read(QStringLiteral("data/") + aside.first()), content);
        QVERIFY(fileContent().isEmpty());
    }

    // A half-written or foreign file seen on reload must not wipe what the
    // store holds, or the next write would erase the user's settings.
    void badReloadKeepsTheLastGoodValues_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{\"placeSelected\": \"Mun");
        QTest::newRow("not JSON") << QByteArray("placeSelected=Munich");
        QTest::newRow("array") << QByteArray("[]");
        // Valid JSON preceded by 17 MiB of spaces is still treated as unusable on reload.
        QTest::newRow("huge") << QByteArray(17 * 1024 * 1024, ' ') + "{}";
    }
    void badReloadKeepsTheLastGoodValues()
    {
        QFETCH(QByteArray, content);
        ScratchDir scratch;
        ScratchDir::write(kFile, "{\"placeSelected\": \"Munich\", \"vipModeOn\": true}");
        Settings settings;
        ScratchDir::write(kFile, content);
        // sync reloads from disk; with bad content the values held in memory are kept.
        settings.sync();
        QCOMPARE(settings.value(QStringLiteral("placeSelected")).toString(), QStringLiteral("Munich"));
        // The next write saves the last good values plus the new key, not the bad content.
        settings.setValue(QStringLiteral("uuidInUse"), QStringLiteral("u"));
        const QVariantMap onDisk = fileContent();
        QCOMPARE(onDisk.value(QStringLiteral("placeSelected")).toString(), QStringLiteral("Munich"));
        QCOMPARE(onDisk.value(QStringLiteral("vipModeOn")).toBool(), true);
        QCOMPARE(onDisk.value(QStringLiteral("uuidInUse")).toString(), QStringLiteral("u"));
    }

    void setValueKeepsAChangeTheWatcherHasNotReportedYet()
    {
        ScratchDir scratch;
        Settings settings;
        settings.setValue(QStringLiteral("uuidInUse"), QStringLiteral("old"));
        // The UI writes; no event is processed before our next write.
        replaceByRename("{\"uuidInUse\": \"old\", \"celsiusOrFarenheitDropDown\": \"fahrenheit\"}");
        // setValue picks up the other writer's key without any watcher event having been
        // processed, so the UI's change is not overwritten.
        settings.setValue(QStringLiteral("hubAccounts"), QStringList{QStringLiteral("Email")});
        const QVariantMap onDisk = fileContent();
        QCOMPARE(onDisk.value(QStringLiteral("celsiusOrFarenheitDropDown")).toString(),
                 QStringLiteral("fahrenheit"));
        QCOMPARE(onDisk.value(QStringLiteral("hubAccounts")).toStringList(), QStringList{QStringLiteral("Email")});
    }

    void watcherFollowsRenameReplacements()
    {
        ScratchDir scratch;
        Settings settings;
        // Three rounds check that following the file keeps working after each replacement, not
        // only after the first.
        for (int round = 1; round <= 3; ++round) {
            replaceByRename(QByteArray("{\"numberOfVibrationsDropDown\": ") + QByteArray::number(round) + "}");
            QTRY_COMPARE(settings.value(QStringLiteral("numberOfVibrationsDropDown")).toInt(), round);
        }
        // Delete-then-write, as a less careful editor does it.
        QFile::remove(kFile);
        // The pause lets the missing file be noticed before the new one is written.
        QTest::qWait(50);
        ScratchDir::write(kFile, "{\"numberOfVibrationsDropDown\": 9}");
        QTRY_COMPARE(settings.value(QStringLiteral("numberOfVibrationsDropDown")).toInt(), 9);
    }

    void dateTimeReadsBackAsTheSameMoment()
    {
        ScratchDir scratch;
        const QDateTime local = QDateTime::currentDateTime();
        // A fixed offset of five and a half hours, which the file must show as "+05:30".
        const QDateTime india(QDate(2026, 3, 7), QTime(21, 5, 1), QTimeZone(5 * 3600 + 1800));
        {
            Settings settings;
            settings.setValue(QStringLiteral("lastTimeHeadlessStopped"), local);
            settings.setValue(QStringLiteral("other"), india);
        }
        QVERIFY(ScratchDir::read(kFile).contains("2026-03-07T21:05:01+05:30"));
        Settings restarted;
        const QDateTime readLocal = restarted.value(QStringLiteral("lastTimeHeadlessStopped")).toDateTime();
        // The local time is compared only to the second; the fixed-offset value must match to the
        // millisecond.
        QCOMPARE(readLocal.toSecsSinceEpoch(), local.toSecsSinceEpoch());
        QCOMPARE(restarted.value(QStringLiteral("other")).toDateTime().toMSecsSinceEpoch(),
                 india.toMSecsSinceEpoch());
    }

    void instanceIsOneStore()
    {
        ScratchDir scratch;
        QObject parent;
        Settings *first = Settings::instance(&parent);
        QCOMPARE(Settings::instance(), first);
        // instance ignores the parent it is given: the store has no parent, so it is not destroyed
        // along with that QObject.
        QVERIFY(first->parent() == nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
