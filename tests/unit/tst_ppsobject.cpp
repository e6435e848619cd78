/*
 * Exercises PpsObject against plain files in a temporary folder, with the test acting as the
 * publisher that writes the object text. Each test opens an object path, sometimes with
 * "?wait,delta" appended, and waits for readyRead through a QSignalSpy. It then compares what
 * read() returns. The delta cases check that only changed or removed attributes come back under an
 * "@name" line taken from the file name, and that several writes between reads add up. The last
 * case checks the error reported for a missing path and that openWhenCreated later opens and
 * follows the object.
 */
#include "platform/pps/ppsobject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {
// Writes a sibling ".new" file and renames it over the target, so the path then names a different
// file rather than the same file changed in place.
void replaceFile(const QString &path, const QByteArray &text)
{
    QFile tmp(path + ".new");
    QVERIFY(tmp.open(QIODevice::WriteOnly));
    tmp.write(text);
    tmp.close();
    QVERIFY(std::rename(qPrintable(path + ".new"), qPrintable(path)) == 0);
}

// Truncates and rewrites the same file; the QFile closes when it leaves scope, which writes the
// text out.
void rewriteInPlace(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}
} // namespace

class TestPpsObject : public QObject
{
    Q_OBJECT
private slots:
    void deltaReadsDeliverOnlyChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notifybar");
        rewriteInPlace(path, "@notifybar\na::1\nb:n:2\n");
        PpsObject pps(path + "?wait,delta");
        QSignalSpy ready(&pps, &PpsObject::readyRead);
        QVERIFY(pps.open(2));
        QTRY_COMPARE(ready.size(), 1);
        bool ok = false;
        // The first read delivers the whole object, unchanged lines included.
        QCOMPARE(pps.read(&ok), QByteArray("@notifybar\na::1\nb:n:2\n"));
        QVERIFY(ok);

        replaceFile(path, "@notifybar\na::1\nb:n:3\nc:b:true\n");
        QTRY_COMPARE(ready.size(), 2);
        // Only b changed and c is new, so a::1 is left out; "@notifybar" still heads the delta.
        QCOMPARE(pps.read(&ok), QByteArray("@notifybar\nb:n:3\nc:b:true\n"));

        rewriteInPlace(path, "a::1\nc:b:true\n"); // no object line, b gone
        QTRY_COMPARE(ready.size(), 3);
        // The rewritten text has no object line, yet the read still starts with "@notifybar"; the
        // removed attribute b is reported as "-b".
        QCOMPARE(pps.read(&ok), QByteArray("@notifybar\n-b\n"));

        // A write that changes nothing produces no read.
        replaceFile(path, "@notifybar\nc:b:true\na::1\n");
        // Reordered lines leave every attribute equal, so no signal arrives; with nothing pending,
        // read returns empty and sets ok to false.
        QTest::qWait(200);
        QCOMPARE(ready.size(), 3);
        QCOMPARE(pps.read(&ok), QByteArray());
        QVERIFY(!ok);
    }

    void severalWritesBetweenReadsAddUp()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("obj");
        rewriteInPlace(path, "a::1\n");
        PpsObject pps(path + "?wait,delta");
        QSignalSpy ready(&pps, &PpsObject::readyRead);
        QVERIFY(pps.open());
        QTRY_VERIFY(ready.size() >= 1);
        pps.read();
        replaceFile(path, "a::2\n");
        QTRY_VERIFY(ready.size() >= 2);
        replaceFile(path, "a::2\nb::3\n");
        QTRY_VERIFY(ready.size() >= 3);
        // Two changes before one read: the result holds a::2 and b::3, everything since the last
        // read rather than only the last write.
        QCOMPARE(pps.read(), QByteArray("@obj\na::2\nb::3\n"));
    }

    void fullReadsWithoutDelta()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("homescreen");
        rewriteInPlace(path, "bedsideModeActive:b:false\nlockState:n:2\n");
        PpsObject pps(path);
        QSignalSpy ready(&pps, &PpsObject::readyRead);
        QVERIFY(pps.open());
        QTRY_COMPARE(ready.size(), 1);
        replaceFile(path, "bedsideModeActive:b:true\nlockState:n:2\n");
        QTRY_COMPARE(ready.size(), 2);
        // Without delta each read is the whole object, with "@homescreen" added because the file
        // itself has no object line.
        QCOMPARE(pps.read(), QByteArray("@homescreen\nbedsideModeActive:b:true\nlockState:n:2\n"));
    }

    void missingObjectFailsToOpen_data()
    {
        QTest::addColumn<QString>("relative");
        // One row lacks only the object file; the other also lacks its parent folders.
        QTest::newRow("missing object") << "services/pim/notifybar";
        QTest::newRow("missing root") << "no-root/services/pim/notifybar";
    }
    void missingObjectFailsToOpen()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        PpsObject pps(dir.filePath(relative) + "?wait,delta");
        QVERIFY(!pps.open(2));
        // The code is the errno value for a missing path, and the string is its standard message.
        QCOMPARE(pps.error(), 2);
        QCOMPARE(pps.errorString(), QStringLiteral("No such file or directory"));

        // A publisher that starts later makes the folders and the object:
        // it is opened and read then, and followed afterwards.
        QSignalSpy opened(&pps, &PpsObject::opened);
        QSignalSpy ready(&pps, &PpsObject::readyRead);
        pps.openWhenCreated();
        // Lets openWhenCreated start waiting before any folder exists, so the creation of
        // intermediate folders is covered too.
        QTest::qWait(50);
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(dir.filePath(relative)).path()));
        replaceFile(dir.filePath(relative), "@notifybar\na::1\n");
        QTRY_COMPARE(opened.size(), 1);
        QTRY_VERIFY(ready.size() >= 1);
        QCOMPARE(pps.read(), QByteArray("@notifybar\na::1\n"));
        replaceFile(dir.filePath(relative), "@notifybar\na::2\n");
        QTRY_VERIFY(ready.size() >= 2);
        QCOMPARE(pps.read(), QByteArray("@notifybar\na::2\n"));
    }
};

QTEST_GUILESS_MAIN(TestPpsObject)
#include "tst_ppsobject.moc"
