// The fake's virtual clock: ordering of due timers, timers whose context died,
// posted events and deferred deletes between callbacks, sleeps, the limit of
// runUntilIdle, platform::Timer on virtual time, the readings, real time.

#include "support/TestEnvironment.h"

#include "platform/Platform.h"
#include "platform/Timer.h"
#include "platform/fake/FakePlatform.h"

#include <QPointer>
#include <QSignalSpy>

using namespace tivra::platform;
using tivra::platform::testing::FakePlatform;

class TestFakeClock : public QObject
{
    Q_OBJECT

private:
    // "label@time" for every callback that ran, in order.
    QStringList m_ran;
    void note(FakePlatform &fake, const QString &label) { m_ran << QStringLiteral("%1@%2").arg(label).arg(fake.now()); }

private slots:
    void init() { m_ran.clear(); }

    // Each schedule entry is "label:delay" armed at t=0 in list order; an entry
    // "label:delay>child:delay" arms the child from inside the callback.
    void dueTimersRunByTimeThenCreation_data()
    {
        QTest::addColumn<QStringList>("schedule");
        QTest::addColumn<int>("advanceMs");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("earlier first") << QStringList{"a:300", "b:100", "c:200"} << 1000
                                       << QStringList{"b@100", "c@200", "a@300"};
        QTest::newRow("same time: creation order") << QStringList{"a:100", "b:50", "c:100", "d:100"} << 1000
                                                   << QStringList{"b@50", "a@100", "c@100", "d@100"};
        QTest::newRow("zero delay runs at now") << QStringList{"a:0", "b:0"} << 0 << QStringList{"a@0", "b@0"};
        QTest::newRow("armed inside a callback for the same time runs after the earlier ones")
            << QStringList{"a:100>x:0", "b:100"} << 1000 << QStringList{"a@100", "b@100", "x@100"};
        QTest::newRow("armed inside a callback runs at its own due time")
            << QStringList{"a:100>x:250", "b:300"} << 1000 << QStringList{"a@100", "b@300", "x@350"};
        QTest::newRow("beyond the advance stays pending") << QStringList{"a:100", "b:600"} << 500
                                                          << QStringList{"a@100"};
    }
    void dueTimersRunByTimeThenCreation()
    {
        QFETCH(QStringList, schedule);
        QFETCH(int, advanceMs);
        QFETCH(QStringList, expected);

        FakePlatform fake;
        ScopedPlatform use(fake);
        QObject context;
        for (const QString &entry : schedule) {
            const QStringList steps = entry.split(QLatin1Char('>'));
            const QStringList first = steps.at(0).split(QLatin1Char(':'));
            const QString child = steps.value(1);
            current().clock().singleShot(first.at(1).toInt(), &context, [&, label = first.at(0), child] {
                note(fake, label);
                if (!child.isEmpty()) {
                    const QStringList c = child.split(QLatin1Char(':'));
                    current().clock().singleShot(c.at(1).toInt(), &context, [&, l = c.at(0)] { note(fake, l); });
                }
            });
        }
        QVERIFY(fake.advance(advanceMs));
        QCOMPARE(m_ran, expected);
        QCOMPARE(fake.now(), qint64(advanceMs));
    }

    void timersOfDeadContextsAreSkipped()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        auto *doomed = new QObject;
        QObject keeper;
        auto *timer = new Timer;
        timer->setSingleShot(true);
        connect(timer, &Timer::timeout, this, [&] { note(fake, QStringLiteral("timer")); });
        timer->start(150);

        current().clock().singleShot(100, doomed, [&] { note(fake, QStringLiteral("doomed")); });
        current().clock().singleShot(100, &keeper, [&] { note(fake, QStringLiteral("keeper")); });
        // deleteLater inside a callback takes effect before the next timer runs,
        // as an event loop would process it between two timers.
        auto *later = new QObject;
        current().clock().singleShot(200, &keeper, [&, later] {
            note(fake, QStringLiteral("delete"));
            later->deleteLater();
        });
        QPointer<QObject> watched(later);
        current().clock().singleShot(200, later, [&] { note(fake, QStringLiteral("later")); });

        delete doomed;
        delete timer;
        QVERIFY(fake.runUntilIdle(1000));
        QCOMPARE(m_ran, (QStringList{"keeper@100", "delete@200"}));
        QVERIFY(watched.isNull());
        QCOMPARE(fake.fakeClock().pendingTimers(), 0);
    }

    void postedEventsAreDeliveredBetweenTimers()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        QObject context;
        current().clock().singleShot(100, &context, [&] {
            QMetaObject::invokeMethod(&context, [&] { note(fake, QStringLiteral("queued")); }, Qt::QueuedConnection);
        });
        current().clock().singleShot(100, &context, [&] { note(fake, QStringLiteral("second")); });
        QVERIFY(fake.advance(100));
        QCOMPARE(m_ran, (QStringList{"queued@100", "second@100"}));
    }

    void runUntilIdleFailsAtTheLimit_data()
    {
        QTest::addColumn<int>("repeatMs");  // 0: a chain of three single shots
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("idle");
        QTest::addColumn<qint64>("endsAt");
        QTest::addColumn<int>("fired");

        QTest::newRow("chain settles") << 0 << 10000 << true << qint64(900) << 3;
        QTest::newRow("chain longer than the limit") << 0 << 500 << false << qint64(500) << 1;
        QTest::newRow("repeating timer never settles") << 500 << 2000 << false << qint64(2000) << 4;
    }
    void runUntilIdleFailsAtTheLimit()
    {
        QFETCH(int, repeatMs);
        QFETCH(int, limitMs);
        QFETCH(bool, idle);
        QFETCH(qint64, endsAt);
        QFETCH(int, fired);

        FakePlatform fake;
        ScopedPlatform use(fake);
        int count = 0;
        Timer timer;
        std::function<void()> next = [&] {
            if (++count < 3)
                current().clock().singleShot(300, this, next);
        };
        if (repeatMs) {
            connect(&timer, &Timer::timeout, this, [&] { ++count; });
            timer.start(repeatMs);
        } else {
            current().clock().singleShot(300, this, next);
        }
        QCOMPARE(fake.runUntilIdle(limitMs), idle);
        QCOMPARE(fake.now(), endsAt);
        QCOMPARE(count, fired);
    }

    void runUntilStopsWhenTheConditionHolds()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        bool done = false;
        current().clock().singleShot(700, this, [&] { done = true; });
        current().clock().singleShot(900, this, [&] { note(fake, QStringLiteral("after")); });
        QVERIFY(fake.runUntil([&] { return done; }, 5000));
        QCOMPARE(fake.now(), qint64(700));
        QVERIFY(m_ran.isEmpty());
        QVERIFY(!fake.runUntil([] { return false; }, 1000));
        QCOMPARE(fake.now(), qint64(1700));
        QCOMPARE(m_ran, QStringList{"after@900"});
    }

    void guiSleepMovesTimeWithoutRunningTimers()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        current().clock().singleShot(100, this, [&] { note(fake, QStringLiteral("due")); });
        current().clock().sleepMs(300);
        QVERIFY(m_ran.isEmpty());
        QCOMPARE(fake.now(), qint64(300));
        // Due during the blocking sleep: fires afterwards, at the time it gets the chance.
        QVERIFY(fake.advance(0));
        QCOMPARE(m_ran, QStringList{"due@300"});
        QCOMPARE(fake.journal(), QStringList{"Sleep(300)"});
    }

    void platformTimerRepeatsRestartsAndStops()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        Timer timer;
        connect(&timer, &Timer::timeout, this, [&] {
            note(fake, QStringLiteral("tick"));
            if (m_ran.size() == 3)
                timer.stop();
        });
        timer.start(100);
        QVERIFY(timer.isActive());
        QVERIFY(fake.advance(250));
        timer.start(100);  // a restart counts from now
        QVERIFY(fake.advance(1000));
        QCOMPARE(m_ran, (QStringList{"tick@100", "tick@200", "tick@350"}));
        QVERIFY(!timer.isActive());

        Timer once;
        once.setSingleShot(true);
        QSignalSpy spy(&once, &Timer::timeout);
        once.start(50);
        QVERIFY(fake.runUntilIdle(1000));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!once.isActive());
    }

    void readingsFollowVirtualTime()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        Clock &clock = current().clock();
        fake.fakeClock().setTickBase(0xFFFFFF00u);
        fake.fakeClock().setEpochMs(Q_INT64_C(1800000000000));
        const qint64 mono = clock.monotonicMs();
        QCOMPARE(clock.tickCount(), 0xFFFFFF00u);
        fake.advance(0x180);
        QCOMPARE(clock.tickCount(), 0x80u);  // wrapped
        QCOMPARE(clock.monotonicMs() - mono, qint64(0x180));
        QCOMPARE(clock.monotonicUs(), clock.monotonicMs() * 1000);
        QCOMPARE(clock.wallMs(), Q_INT64_C(1800000000000) + 0x180);
        // Synthetic input counts as input, as on Windows.
        QCOMPARE(clock.lastInputTick(), std::optional<quint32>(0xFFFFFF00u));
        current().input().sendInput({InputRecord{}});
        QCOMPARE(clock.lastInputTick(), std::optional<quint32>(0x80u));
    }

    void realTimeOptionUsesRealTimers()
    {
        FakePlatform fake;
        fake.setVirtualTime(false);
        ScopedPlatform use(fake);
        bool fired = false;
        current().clock().singleShot(1, this, [&] { fired = true; });
        Timer timer;
        timer.setSingleShot(true);
        QSignalSpy spy(&timer, &Timer::timeout);
        timer.start(1);
        QTRY_VERIFY(fired);
        QTRY_COMPARE(spy.count(), 1);
    }
};

TIVRA_TEST_MAIN_CORE(TestFakeClock)
#include "tst_fakeclock.moc"
