/*
 * Tests a codec between line-based attribute text and QVariantMap. Each line is
 * "name:encoding:value", "@name" opens an object group and "-name" deletes an attribute. decode
 * gathers attributes into nested maps per object, with attributes before any object at the top
 * level. encode writes one line per key in key order. Both report failure through the ok flag and
 * then return an empty result, and round trips check that encode followed by decode gives back the
 * same map.
 */
#include "platform/pps/ppscodec.h"

#include <QDateTime>
#include <QTest>

class TestPpsCodec : public QObject
{
    Q_OBJECT
private slots:
    void decodesTheDocumentedExample()
    {
        // The encodings used here are: empty for plain text (which may hold colons), n for number,
        // b for boolean, c for text with escapes, and json. The "-oldattr" line is a deletion.
        const QByteArray text =
            "@notifybar\n"
            "dat:json:[{\"icon\":\"/x/envelope.png\",\"accountName\":\"Work\",\"splat\":true,\"unreadCount\":3}]\n"
            "count:n:3\n"
            "title::Re: lunch at 12:30\n"
            "muted:b:false\n"
            "body:c:line one\\nline two\n"
            "-oldattr\n";
        bool ok = false;
        const QVariantMap map = PpsCodec::decode(text, &ok);
        QVERIFY(ok);
        QCOMPARE(map.keys(), QStringList{"@notifybar"});
        const QVariantMap o = map.value("@notifybar").toMap();
        const QVariantMap entry = o.value("dat").toList().value(0).toMap();
        QCOMPARE(entry.value("accountName").toString(), QStringLiteral("Work"));
        // JSON true stays a bool and 3 becomes an int, not a double.
        QCOMPARE(entry.value("splat").typeId(), int(QMetaType::Bool));
        QCOMPARE(entry.value("unreadCount").typeId(), int(QMetaType::Int));
        QCOMPARE(o.value("count"), QVariant(3));
        QCOMPARE(o.value("title"), QVariant("Re: lunch at 12:30"));
        QCOMPARE(o.value("muted"), QVariant(false));
        QCOMPARE(o.value("body"), QVariant("line one\nline two"));
        // A deleted attribute decodes to an empty map.
        QCOMPARE(o.value("oldattr"), QVariant(QVariantMap()));
    }

    void decodeDetails_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariantMap>("expected");
        // A leading '+' before an object line is accepted.
        QTest::newRow("prefixed object line") << QByteArray("+@obj\na::x\n")
                                              << QVariantMap{{"@obj", QVariantMap{{"a", "x"}}}};
        // Bracketed qualifiers before the name are dropped.
        QTest::newRow("qualifiers stripped") << QByteArray("@obj\n[n]a:n:1\n[i][-n]b::y\n")
                                             << QVariantMap{{"@obj", QVariantMap{{"a", 1}, {"b", "y"}}}};
        // Repeated groups of one object merge, a later value replaces an earlier one, and "-b"
        // turns b into an empty map.
        QTest::newRow("groups merge, later wins") << QByteArray("@o\na:n:1\nb:n:2\n@o\na:n:3\n-b\n")
                                                  << QVariantMap{{"@o", QVariantMap{{"a", 3}, {"b", QVariantMap()}}}};
        QTest::newRow("attributes before any object") << QByteArray("a:b:true\n@o\n")
                                                      << QVariantMap{{"a", true}, {"@o", QVariantMap()}};
        // 5000000000 exceeds the int range, so it must come back as a 64-bit integer.
        QTest::newRow("big integer") << QByteArray("a:n:5000000000\n") << QVariantMap{{"a", qlonglong(5000000000)}};
        QTest::newRow("real") << QByteArray("a:n:-2.5\n") << QVariantMap{{"a", -2.5}};
        QTest::newRow("no final line feed") << QByteArray("a::x") << QVariantMap{{"a", "x"}};
        QTest::newRow("utf-8 text") << QByteArray("a::M\xc3\xbcnchen\n") << QVariantMap{{"a", QString::fromUtf8("M\xc3\xbcnchen")}};
        QTest::newRow("empty text") << QByteArray("@o\nt::\n") << QVariantMap{{"@o", QVariantMap{{"t", ""}}}};
    }
    void decodeDetails()
    {
        QFETCH(QByteArray, text);
        QFETCH(QVariantMap, expected);
        bool ok = false;
        const QVariantMap decoded = PpsCodec::decode(text, &ok);
        QVERIFY(ok);
        QCOMPARE(decoded, expected);
        // Checks the type as well, as the map comparison alone is not used to settle it.
        if (text == "a:n:5000000000\n")
            QCOMPARE(decoded.value("a").typeId(), int(QMetaType::LongLong));
    }

    void decodeFailures_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no second colon") << QByteArray("@o\na:1\n");
        QTest::newRow("no colon") << QByteArray("@o\nabc\n");
        QTest::newRow("empty name") << QByteArray("::x\n");
        QTest::newRow("unknown encoding") << QByteArray("a:b64:aGk=\n");
        QTest::newRow("bad JSON") << QByteArray("dat:json:[{\"icon\":\n");
        // Text after the JSON value, a JSON null, "inf" and "TRUE" are all refused; booleans are
        // read with their case.
        QTest::newRow("two JSON values") << QByteArray("dat:json:[] []\n");
        QTest::newRow("JSON null inside") << QByteArray("dat:json:[{\"a\":null}]\n");
        QTest::newRow("bad number") << QByteArray("a:n:12abc\n");
        QTest::newRow("not a finite number") << QByteArray("a:n:inf\n");
        QTest::newRow("bad boolean") << QByteArray("a:b:TRUE\n");
        QTest::newRow("dangling escape") << QByteArray("a:c:abc\\\n");
    }
    void decodeFailures()
    {
        QFETCH(QByteArray, text);
        bool ok = true;
        // A good group comes first, so this shows a later bad line fails the whole decode and
        // keeps nothing partial.
        QVERIFY(PpsCodec::decode("@o\ngood::1\n" + text, &ok).isEmpty());
        QVERIFY(!ok);
    }

    void encodesLinesInKeyOrder()
    {
        bool ok = false;
        const QByteArray text = PpsCodec::encode(
            {{"Email", QVariantMap{{"unreadCount", 3}, {"splat", true}, {"icon", "/a/envelope.png"}}},
             {"b", true}, {"n", 42}, {"r", 2.5}, {"t", "x: y"}, {"m", "l1\nl2"}, {"l", QVariantList{1, "a"}}},
            &ok);
        QVERIFY(ok);
        // Keys come out in QVariantMap order, where capitals sort first. Maps and lists become
        // json, a line feed forces the c encoding with "\n", and colons inside plain text need no
        // escape.
        QCOMPARE(text, QByteArray("Email:json:{\"icon\":\"/a/envelope.png\",\"splat\":true,\"unreadCount\":3}\n"
                                  "b:b:true\n"
                                  "l:json:[1,\"a\"]\n"
                                  "m:c:l1\\nl2\n"
                                  "n:n:42\n"
                                  "r:n:2.5\n"
                                  "t::x: y\n"));
        // An empty map gives empty text and still succeeds.
        QCOMPARE(PpsCodec::encode(QVariantMap(), &ok), QByteArray());
        QVERIFY(ok);
    }

    void roundTrips_data()
    {
        QTest::addColumn<QVariantMap>("map");
        // Includes a non-ASCII key and 2^40 inside JSON, which has to survive as an integer.
        QTest::newRow("account table") << QVariantMap{
            {"Email", QVariantMap{{"accountName", "Work"}, {"icon", "/x/envelope.png"}, {"splat", true},
                                  {"unreadCount", 3}, {"vibrate", false}, {"lastSplatCount", 3}}},
            {QString::fromUtf8("Caf\xc3\xa9"), QVariantMap{{"unreadCount", qlonglong(1) << 40}}}};
        QTest::newRow("object and plain keys") << QVariantMap{{"@obj", QVariantMap{{"a", "x"}}}, {"z", 1}, {"1", 2}};
        // Backslash, line feed, NUL and quotes must all come back unchanged.
        QTest::newRow("escapes") << QVariantMap{{"t", QStringLiteral("a\\b\n") + QChar(0) + "\"c\""}};
        QTest::newRow("nested lists") << QVariantMap{{"l", QVariantList{QVariantList{}, QVariantMap{}, -1.25}}};
        QTest::newRow("1 MiB attribute") << QVariantMap{{"big", QString(1024 * 1024, QLatin1Char('x'))}};
    }
    void roundTrips()
    {
        QFETCH(QVariantMap, map);
        bool ok = false;
        const QByteArray text = PpsCodec::encode(map, &ok);
        QVERIFY(ok);
        QCOMPARE(PpsCodec::decode(text, &ok), map);
        QVERIFY(ok);
    }

    // Each map holds something the text cannot carry back. That covers keys that break a line or
    // would read back as a deletion or object line, and values with no encoding such as string
    // lists, bytes, date-times, invalid variants and NaN.
    void encodeFailures_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::newRow("empty key") << QVariantMap{{"", 1}};
        QTest::newRow("key with colon") << QVariantMap{{"a:b", 1}};
        QTest::newRow("key with line feed") << QVariantMap{{"a\nb", 1}};
        QTest::newRow("deletion-like key") << QVariantMap{{"-a", 1}};
        QTest::newRow("object-like key in an object") << QVariantMap{{"@o", QVariantMap{{"*@b", QVariantMap()}}}};
        QTest::newRow("object-like plain key") << QVariantMap{{"|@b", 1}};
        QTest::newRow("string list") << QVariantMap{{"a", QStringList{"x"}}};
        QTest::newRow("bytes") << QVariantMap{{"a", QByteArray("x")}};
        QTest::newRow("date-time") << QVariantMap{{"a", QDateTime::currentDateTime()}};
        QTest::newRow("invalid nested") << QVariantMap{{"a", QVariantMap{{"b", QVariantList{QVariant()}}}}};
        QTest::newRow("bad key in an object") << QVariantMap{{"@o", QVariantMap{{"x:y", 1}}}};
        QTest::newRow("not a number") << QVariantMap{{"a", qQNaN()}};
    }
    void encodeFailures()
    {
        QFETCH(QVariantMap, map);
        bool ok = true;
        QVERIFY(PpsCodec::encode(map, &ok).isEmpty());
        QVERIFY(!ok);
    }
};

QTEST_GUILESS_MAIN(TestPpsCodec)
#include "tst_ppscodec.moc"
