/*
 * Checks Serializer's text format: entries of the form "key::value::type" joined by "$$", behind
 * an EVENT_TYPE and EVENT_CATEGORY header. serialize writes the header and then the caller's
 * entries. isValid judges whether the text splits cleanly into such triples. deserialize turns
 * each well-formed triple into a typed QVariant stored in a hash. The cases cover the type names
 * written for each value kind, how numbers, booleans and unknown types read back, inputs where
 * validity and the number of entries read disagree, and large or noisy input.
 */
#include "messagetext.h"
#include "talk2watch/serializer.h"

#include <QTest>

class TestSerializer : public QObject
{
    Q_OBJECT
    Serializer s;

private slots:
    void workedExample()
    {
        const QString written = s.serialize("SMS", "NOTIFICATIONS", QStringList{"text", "sender"},
                                            QVariantList{"hello", "Office"});
        const QString head = "EVENT_TYPE::SMS::QString$$EVENT_CATEGORY::NOTIFICATIONS::QString$$";
        // Caller fields may come out in either order, so both are accepted; the two header entries
        // always come first.
        QVERIFY(written == head + "sender::Office::QString$$text::hello::QString"
                || written == head + "text::hello::QString$$sender::Office::QString");
        QVERIFY(s.isValid(written));
        const QHash<QString, QVariant> read = s.deserialize(written);
        // Four entries: the two header keys plus the two fields.
        QCOMPARE(read.size(), 4);
        QCOMPARE(read.value("EVENT_TYPE"), QVariant("SMS"));
        QCOMPARE(read.value("EVENT_CATEGORY"), QVariant("NOTIFICATIONS"));
        QCOMPARE(read.value("sender"), QVariant("Office"));
        QCOMPARE(read.value("text"), QVariant("hello"));
    }

    void writtenTypes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("entry");
        QTest::newRow("text") << QVariant(" a b ") << "k:: a b ::QString";
        QTest::newRow("C string") << QVariant::fromValue(QString::fromLatin1("x")) << "k::x::QString";
        QTest::newRow("int") << QVariant(-42) << "k::-42::int";
        QTest::newRow("bool") << QVariant(true) << "k::true::bool";
        // An invalid QVariant writes both the value and the type name as empty.
        QTest::newRow("invalid") << QVariant() << "k::::";
        // Single colons stay inside the value; only "::" separates the parts.
        QTest::newRow("clock time") << QVariant("12:30") << "k::12:30::QString";
    }
    void writtenTypes()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, entry);
        QHash<QString, QVariant> map;
        map.insert("k", value);
        QCOMPARE(s.serialize("T", "C", map), "EVENT_TYPE::T::QString$$EVENT_CATEGORY::C::QString$$" + entry);
    }

    void readValues_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("int") << "count::3::int" << QVariant(3);
        QTest::newRow("negative int") << "count::-7::int" << QVariant(-7);
        // 2147483648 is outside int range, so the entry reads as int 0 rather than being dropped.
        QTest::newRow("int out of range") << "count::2147483648::int" << QVariant(0);
        QTest::newRow("int not a number") << "count::3x::int" << QVariant(0);
        // uint entries read back as int: 2147483647 fits, while 4294967295 does not and gives 0.
        QTest::newRow("uint reads as int") << "count::2147483647::uint" << QVariant(2147483647);
        QTest::newRow("uint above int") << "count::4294967295::uint" << QVariant(0);
        QTest::newRow("double") << "t::2.5::double" << QVariant(2.5);
        QTest::newRow("double not a number") << "t::warm::double" << QVariant(0.0);
        // A bool entry reads as int 1 only for the exact text "true"; any other text, including
        // "True", gives 0.
        QTest::newRow("bool true is 1") << "done::true::bool" << QVariant(1);
        QTest::newRow("bool other is 0") << "done::yes::bool" << QVariant(0);
        QTest::newRow("bool is case-sensitive") << "done::True::bool" << QVariant(0);
        QTest::newRow("text verbatim") << "t:: spaced ::QString" << QVariant(" spaced ");
        QTest::newRow("empty text") << "t::::QString" << QVariant(QString(""));
        // The first "::" after the key ends it, so in "t:::x" the extra colon belongs to the value
        // ":x".
        QTest::newRow("value starting with colon") << "t:::x::QString" << QVariant(":x");
        // Unknown or differently cased type names still keep the key, but with an invalid
        // QVariant.
        QTest::newRow("unknown type") << "level::high::Level" << QVariant();
        QTest::newRow("type names are case-sensitive") << "n::1::Int" << QVariant();
        QTest::newRow("empty type name") << "k::::" << QVariant();
    }
    void readValues()
    {
        QFETCH(QString, entry);
        QFETCH(QVariant, expected);
        const QString key = entry.section("::", 0, 0);
        const QString textIn = "EVENT_TYPE::T::QString$$EVENT_CATEGORY::C::QString$$" + entry;
        QVERIFY(s.isValid(textIn));
        const QHash<QString, QVariant> read = s.deserialize(textIn);
        QVERIFY(read.contains(key));
        QCOMPARE(read.value(key), expected);
        // Comparing typeId as well catches, for example, a bool entry read back as bool instead of
        // int.
        QCOMPARE(read.value(key).typeId(), expected.typeId());
    }

    void validity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // entriesRead counts what deserialize keeps even when isValid rejects the text; a trailing
        // "$$", for instance, still yields two entries.
        QTest::addColumn<int>("entriesRead");
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("plain word") << "AUTH_SUCCESS" << false << 0;
        // Validity does not require the header.
        QTest::newRow("one entry, no header") << "a::b::c" << true << 1;
        QTest::newRow("trailing separator") << "a::b::c$$d::e::f$$" << false << 2;
        QTest::newRow("leading separator") << "$$a::b::c" << false << 1;
        // An entry with four parts is rejected and nothing from it is read.
        QTest::newRow(":: inside a value") << "a::b::c::d" << false << 0;
        QTest::newRow("$$ inside a value") << "a::x$$y::c" << false << 0;
        QTest::newRow("single $ and :") << "a::5$ at 12:30::QString" << true << 1;
        // A repeated key is valid; the hash keeps one entry holding the later value, 2.
        QTest::newRow("key twice keeps the last") << "a::1::int$$a::2::int" << true << 1;
        // Fields joined by "$$" without any "::" are neither valid nor read.
        QTest::newRow("plain authorization") << "APP_AUTH_RQ$$Demo$$1.0$$key$$UDP$$10131$$d" << false << 0;
    }
    void validity()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, entriesRead);
        QCOMPARE(s.isValid(text), valid);
        QCOMPARE(s.deserialize(text).size(), entriesRead);
        if (text.startsWith("a::1::int$$a::2"))
            QCOMPARE(s.deserialize(text).value("a"), QVariant(2));
    }

    void headerOnlyAndRepeatedHeaderKeys()
    {
        // An empty map gives the header alone, with no trailing "$$".
        QCOMPARE(s.serialize("X", "Y", QHash<QString, QVariant>()),
                 QStringLiteral("EVENT_TYPE::X::QString$$EVENT_CATEGORY::Y::QString"));
        QHash<QString, QVariant> map;
        map.insert("EVENT_TYPE", "Other");
        const QString written = s.serialize("X", "Y", map);
        // A caller key named EVENT_TYPE is written after the header instead of replacing it; on
        // reading, the later one wins.
        QCOMPARE(written.count("EVENT_TYPE::"), 2);
        QCOMPARE(s.deserialize(written).value("EVENT_TYPE"), QVariant("Other"));
        // The list form keeps a repeated key's later value.
        QCOMPARE(entriesOf(s.serialize("X", "Y", QStringList{"k", "k"}, QVariantList{"1", "2"})).value("k"),
                 text("2"));
    }

    void hostileInput()
    {
        // 64 KiB of mixed bytes only have to pass through both calls without a crash; nothing is
        // asserted about the result.
        QByteArray binary(64 * 1024, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 131) % 256);
        const QString noise = QString::fromLatin1(binary);
        s.isValid(noise);
        s.deserialize(noise);
        QStringList many;
        for (int i = 0; i < 10000; ++i)
            many << QStringLiteral("k%1::%1::int").arg(i);
        // 10000 entries of the form "k0::0::int" must all be valid and all be read.
        const QString big = many.join("$$");
        QVERIFY(s.isValid(big));
        QCOMPARE(s.deserialize(big).size(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestSerializer)
#include "tst_serializer.moc"
