// One state message build with 20 accounts and every slot kind, and one
// delayed send with its vibration decision.

#include "sources/calendar.h"
#include "calendarevents.h"
#include "testservice.h"

#include <QTest>
#include <QTimer>

// Benchmarks two things on one service that initTestCase prepares once: building its state
// message, and the delayed-send timeout.
class BenchStateBuild : public QObject
{
    Q_OBJECT
    ScratchDir *scratch = nullptr;
    // Created only after the settings are written, so the service starts with twenty enabled
    // accounts and a set uuid.
    TestService *t = nullptr;

private slots:
    void initTestCase()
    {
        scratch = new ScratchDir;
        QStringList names;
        for (int i = 0; i < 20; ++i)
            names << QStringLiteral("Account %1").arg(i);
        Settings::instance()->setValue(QStringLiteral("enabledHubAccounts"), names);
        Settings::instance()->setValue(QStringLiteral("uuidInUse"), QStringLiteral("0123456789abcdef0123456789abcde0"));
        t = new TestService;
        ServiceProbe p(t->start());
        // Gives account i an unread count of i + 1 (1 to 20), with splat and vibrate set, and
        // appends it to the order list, so all twenty accounts feed the build.
        for (int i = 0; i < 20; ++i) {
            p.accountMap().insert(names.at(i), QVariantMap{{"accountName", names.at(i)},
                                                           {"icon", QStringLiteral("/apps/a%1/acc_uncolored.png").arg(i)},
                                                           {"unreadCount", i + 1},
                                                           {"splat", true},
                                                           {"vibrate", true},
                                                           {"lastSplatCount", i + 1}});
            p.accountOrder() << names.at(i);
        }
        // The VIP flag and three calendar events make the build include those slot kinds as well.
        p.vipMessageReceived() = true;
        p.calendar()->applyEvents(calendarEvents(3, QStringLiteral("Team meeting")));
    }
    void cleanupTestCase()
    {
        // Deleted in the reverse order of creation.
        delete t;
        delete scratch;
    }

    void sendToUI()
    {
        ServiceProbe p = t->probe();
        QBENCHMARK {
            p.sendToUI();
        }
        // The sends leave the delay timer running; stopping it keeps a timeout from firing later.
        p.delayTimer()->stop();
    }

    void onDelayTimeout()
    {
        ServiceProbe p = t->probe();
        // One send sets up a pending state, and the timer is stopped so that onDelayTimeout runs
        // only from the loop.
        p.sendToUI();
        p.delayTimer()->stop();
        QBENCHMARK {
            p.onDelayTimeout();
        }
    }
};

QTEST_GUILESS_MAIN(BenchStateBuild)
#include "bench_statebuild.moc"
