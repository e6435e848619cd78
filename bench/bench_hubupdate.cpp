// One notification-bar update of 20 accounts: PPS text in, account table
// rebuilt, account report and state message built.

#include "platform/pps/ppscodec.h"
#include "testservice.h"

#include <QTest>

class BenchHubUpdate : public QObject
{
    Q_OBJECT
private slots:
    // Twenty accounts with unread counts 0 to 19 and splat set on every even one. They are encoded
    // once as PPS text and applied repeatedly through the service's probe.
    void twentyAccounts()
    {
        ScratchDir scratch;
        TestService t;
        t.start();
        QVariantList dat;
        for (int i = 0; i < 20; ++i)
            dat << QVariantMap{{"accountName", QStringLiteral("Account %1").arg(i)},
                               {"icon", QStringLiteral("/apps/acc%1/acc_uncolored.png").arg(i)},
                               {"unreadCount", i},
                               {"splat", i % 2 == 0}};
        const QByteArray text = PpsCodec::encode({{"@notifybar", QVariantMap{{"dat", dat}}}});
        ServiceProbe probe = t.probe();
        probe.applyNotifybarUpdate(text); // the names are known from here on
        // Every pass applies identical text, so the figure is that of an update that brings no new
        // names.
        QBENCHMARK {
            probe.applyNotifybarUpdate(text);
        }
    }

    // Times PpsCodec::decode alone, on a similar twenty-account text, with no service running.
    void decodeOnly()
    {
        QVariantList dat;
        for (int i = 0; i < 20; ++i)
            dat << QVariantMap{{"accountName", QStringLiteral("Account %1").arg(i)},
                               {"icon", QStringLiteral("/apps/acc%1/acc_uncolored.png").arg(i)},
                               {"unreadCount", i},
                               {"splat", true}};
        const QByteArray text = PpsCodec::encode({{"@notifybar", QVariantMap{{"dat", dat}}}});
        // ok receives whether decoding succeeded; the benchmark does not check it.
        QBENCHMARK {
            bool ok = false;
            PpsCodec::decode(text, &ok);
        }
    }
};

QTEST_GUILESS_MAIN(BenchHubUpdate)
#include "bench_hubupdate.moc"
