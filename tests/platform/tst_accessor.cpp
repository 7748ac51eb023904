#include "support/TestEnvironment.h"

#include "platform/Platform.h"
#include "platform/Timer.h"
#include "platform/fake/FakePlatform.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace tivra::platform;

class TestAccessor : public QObject
{
    Q_OBJECT

private slots:
    void offscreenApplicationGetsTheHeadlessBackend()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("headless"));
        // Desktop operations say "not supported" instead of pretending.
        QVERIFY(current().windows().topLevelWindows().isEmpty());
        QCOMPARE(current().input().sendInput({InputRecord{}}).inserted, 0u);
        QVERIFY(!current().hotkeys().registerHotKey(0, 1, 0, 0x41).ok);
        QVERIFY(current().capture().captureWindow(0).image.isNull());
        // Process services work without a display.
        QCOMPARE(current().system().currentProcessId(), quint32(QCoreApplication::applicationPid()));
    }

    void scopedPlatformsNestAndRestore()
    {
        Platform *original = &current();
        testing::FakePlatform outer;
        {
            ScopedPlatform useOuter(outer);
            QCOMPARE(&current(), static_cast<Platform *>(&outer));
            testing::FakePlatform inner;
            {
                ScopedPlatform useInner(inner);
                QCOMPARE(QByteArray(current().name()), QByteArray("fake"));
                QCOMPARE(&current(), static_cast<Platform *>(&inner));
            }
            QCOMPARE(&current(), static_cast<Platform *>(&outer));
        }
        QCOMPARE(&current(), original);
    }

    void timerRunsOnThePlatformClock()
    {
        Timer timer;
        timer.setSingleShot(true);
        QSignalSpy fired(&timer, &Timer::timeout);
        QElapsedTimer elapsed;
        elapsed.start();
        timer.start(30);
        QVERIFY(timer.isActive());
        QCOMPARE(timer.interval(), 30);
        QVERIFY(fired.wait(2000));
        QCOMPARE(fired.size(), 1);
        QVERIFY(elapsed.elapsed() >= 25);
        QVERIFY(!timer.isActive());
        const qint64 before = current().clock().monotonicMs();
        current().clock().sleepMs(20);
        QVERIFY(current().clock().monotonicMs() - before >= 19);
    }
};

TIVRA_TEST_MAIN_GUI(TestAccessor)
#include "tst_accessor.moc"
