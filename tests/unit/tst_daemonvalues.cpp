// The watchface's values as the Pebble daemon carries them: (tag, payload)
// pairs in both directions.

#include "common/wiretext.h"
#include "watchlink/daemonvalues.h"

#include <QTest>

#include <limits>

namespace {
// Wraps a payload under its type tag the way the daemon delivers it, so data rows can give tag and
// payload side by side.
DaemonValue tagged(const char *tag, const QVariant &payload)
{
    return DaemonValue{QString::fromLatin1(tag), QDBusVariant(payload)};
}
} // namespace

class TestDaemonValues : public QObject
{
    Q_OBJECT
private slots:
    void toTheWatch_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QVariant>("payload");
        // Expected integer payloads are built as qint32, so the metaType check below needs that
        // exact type and not a plain int or a 64-bit value.
        const auto i32 = [](qint32 v) { return QVariant::fromValue(v); };
        QTest::newRow("int") << QVariant(22) << "i32" << i32(22);
        QTest::newRow("negative") << QVariant(-5) << "i32" << i32(-5);
        QTest::newRow("true") << QVariant(true) << "i32" << i32(1);
        QTest::newRow("false") << QVariant(false) << "i32" << i32(0);
        // 2^40 does not fit in 32 bits, so the value is clamped to the largest qint32 instead of
        // wrapping.
        QTest::newRow("64-bit, past int32") << QVariant(qint64(1) << 40) << "i32"
                                            << i32(std::numeric_limits<qint32>::max());
        // 2.6 is rounded to the nearest integer, 3, not truncated to 2.
        QTest::newRow("double rounds") << QVariant(2.6) << "i32" << i32(3);
        // The service builds its texts from their UTF-8 bytes; the bus wants UTF-8 itself.
        QTest::newRow("degree sign") << QVariant(WireText::utf8(QString::fromUtf8("12°"))) << "str"
                                     << QVariant(QString::fromUtf8("12°"));
        QTest::newRow("emoji") << QVariant(WireText::utf8(QString::fromUtf8("📧 3 *"))) << "str"
                               << QVariant(QString::fromUtf8("📧 3 *"));
        // A null QString goes out as an empty string payload under the "str" tag instead of being
        // refused.
        QTest::newRow("empty text") << QVariant(QString()) << "str" << QVariant(QString(""));
    }
    void toTheWatch()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, tag);
        QFETCH(QVariant, payload);
        const std::optional<DaemonValue> out = DaemonValues::toDaemon(value);
        QVERIFY(out);
        QCOMPARE(out->tag, tag);
        // Comparing the metaType first fails a payload of another type even where the QVariant
        // comparison below would accept it as equal.
        QCOMPARE(out->payload.variant().metaType(), payload.metaType());
        QCOMPARE(out->payload.variant(), payload);
    }

    void whatCannotTravelIsLeftOutAndNamed()
    {
        QStringList problems;
        // Of the four entries only key "1" survives: "uuid" is not a number, a list has no daemon
        // type and NaN is refused. Each dropped entry adds one line to problems.
        const DaemonDictionary out = DaemonValues::toDaemon(
            {{"1", QString("3 *")}, {"uuid", QString("x")}, {"2", QVariantList{1}}, {"3", qQNaN()}}, &problems);
        QCOMPARE(out.keys(), QList<int>{1});
        QCOMPARE(problems.size(), 3);
    }

    void fromTheWatch_data()
    {
        QTest::addColumn<DaemonValue>("value");
        QTest::addColumn<QVariant>("expected"); // invalid: the message is refused
        QTest::newRow("i32") << tagged("i32", qint32(-7)) << QVariant(-7);
        // An i16 keeps only the low 16 bits: 70000 − 65536 gives 4464.
        QTest::newRow("i16 narrows") << tagged("i16", qint32(70000)) << QVariant(4464);
        QTest::newRow("u8") << tagged("u8", quint32(64)) << QVariant(64);
        // 4000000000 is above the int range, so the whole message is refused instead of the value
        // wrapping.
        QTest::newRow("uint past int") << tagged("uint", quint32(4000000000u)) << QVariant();
        QTest::newRow("text as wire characters") << tagged("str", QString::fromUtf8("41°"))
                                                 << QVariant(WireText::utf8(QString::fromUtf8("41°")));
        // This is one character over kMaxTextBytes. Each 'x' is one UTF-8 byte, so it is the
        // shortest text that must be refused.
        QTest::newRow("text too long") << tagged("str", QString(DaemonValues::kMaxTextBytes + 1, 'x')) << QVariant();
        QTest::newRow("bytes") << tagged("bytes", QByteArray("\x01\x02")) << QVariant();
        QTest::newRow("unknown tag") << tagged("float", 1.5) << QVariant();
        QTest::newRow("tag and payload disagree") << tagged("i32", QString("40")) << QVariant();
        QTest::newRow("unsigned tag, signed payload") << tagged("u32", qint32(5)) << QVariant();
    }
    void fromTheWatch()
    {
        QFETCH(DaemonValue, value);
        QFETCH(QVariant, expected);
        QString problem;
        // Key 1 always carries a good value. A refused row therefore shows that one bad key
        // refuses the whole message, and that the problem text names the offending key first.
        const auto out = DaemonValues::fromDaemon(DaemonDictionary{{0, value}, {1, tagged("i32", 1)}}, &problem);
        if (!expected.isValid()) {
            QVERIFY(!out);
            QVERIFY(problem.startsWith("key 0: "));
            return;
        }
        QVERIFY2(out, qPrintable(problem));
        QCOMPARE(out->value("0"), expected);
        QCOMPARE(out->value("1"), QVariant(1));
    }

    void negativeKeyRefusesTheMessage()
    {
        QString problem;
        QVERIFY(!DaemonValues::fromDaemon(DaemonDictionary{{-1, tagged("i32", 1)}}, &problem));
        QCOMPARE(problem, QStringLiteral("key -1: a negative key"));
    }
};

QTEST_GUILESS_MAIN(TestDaemonValues)
#include "tst_daemonvalues.moc"
