// The manual-send lock on the virtual clock: one send at a time, the 500 ms
// repeat rule, the 15 s watchdog, tokens that only release their own lock,
// and the auto-send override that belongs to the holder alone.

#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "platform/fake/FakePlatform.h"
#include "sending/ManualSendLock.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QWindow>

using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

class TestManualSendLock : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { AppSettings::instance().autoSendOverrideActive = false; }

    void oneSendAtATime()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        ManualSendLock lock;
        const quint64 a = lock.tryBegin(7);
        QVERIFY(a);
        QCOMPARE(lock.tryBegin(8), quint64(0));
        fake.advance(14999);
        QCOMPARE(lock.tryBegin(8), quint64(0));
        // Another send's completion (a file follow-up) does not free it.
        QVERIFY(!lock.end(a + 1));
        QVERIFY(lock.isActive());
        QVERIFY(lock.end(a));
        QVERIFY(!lock.isActive());
        QVERIFY(!lock.end(a));  // a second completion of the same send changes nothing
        QVERIFY(lock.tryBegin(8));
    }

    // The user's presses the asking input was made of, as the window system
    // stamped them and as the platform's watch counts presses alike (the
    // asking millisecond and the one before): a double-click whose two
    // presses were stamped so is two; one whose first press came earlier is
    // one, however its release was stamped (a press of the user's in the
    // asking millisecond is then another press, not the double-click's own).
    void askingInputsOwnPresses_data()
    {
        QTest::addColumn<int>("firstPress");  // ms before the asking press
        QTest::addColumn<int>("release");     // its release, ms before the asking press
        QTest::addColumn<int>("own");
        QTest::newRow("both presses in one millisecond") << 0 << 0 << 2;
        QTest::newRow("the first press a millisecond earlier") << 1 << 1 << 2;
        QTest::newRow("the first press two milliseconds earlier, its release in the asking one") << 2 << 0 << 1;
        QTest::newRow("the presses apart") << 150 << 100 << 1;
    }
    void askingInputsOwnPresses()
    {
        QFETCH(int, firstPress);
        QFETCH(int, release);
        QFETCH(int, own);
        FakePlatform fake;
        ScopedPlatform use(fake);
        ManualSendLock lock;  // watches the input the program handles
        fake.advance(1000);
        const quint32 now = fake.clock().tickCount();
        QWindow window;
        const auto deliver = [&window](QEvent::Type type, quint32 at) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, held, Qt::NoModifier);
            event.setTimestamp(at);
            QCoreApplication::sendEvent(&window, &event);
        };
        deliver(QEvent::MouseButtonPress, now - firstPress);
        deliver(QEvent::MouseButtonRelease, now - release);
        deliver(QEvent::MouseButtonPress, now);
        deliver(QEvent::MouseButtonDblClick, now);
        const std::optional<ManualSendLock::HandledInput> asking = ManualSendLock::inputBeingHandled();
        QVERIFY(asking);
        QCOMPARE(asking->eventTime, now);
        QCOMPARE(asking->ownPresses, own);
    }

    void repeatWithinHalfASecond_data()
    {
        QTest::addColumn<qint32>("first");
        QTest::addColumn<qint32>("second");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same key at 499 ms") << 5 << 5 << 499 << false;
        QTest::newRow("same key at 500 ms") << 5 << 5 << 500 << true;
        QTest::newRow("other key at once") << 5 << 6 << 0 << true;
        QTest::newRow("key 0 never repeats") << 0 << 0 << 0 << true;
    }

    void repeatWithinHalfASecond()
    {
        QFETCH(qint32, first);
        QFETCH(qint32, second);
        QFETCH(int, after);
        QFETCH(bool, taken);
        FakePlatform fake;
        ScopedPlatform use(fake);
        ManualSendLock lock;
        // The rule spans a release.
        QVERIFY(lock.end(lock.tryBegin(first)));
        fake.advance(after);
        QCOMPARE(lock.tryBegin(second) != 0, taken);
    }

    void watchdogReleasesOnlyItsOwnLock()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        ManualSendLock lock;
        QSignalSpy expired(&lock, &ManualSendLock::expired);
        const quint64 stale = lock.tryBegin(1);
        fake.advance(15000);
        QVERIFY(!lock.isActive());
        // The owner hears which send the watchdog ended (to stop what of it still runs).
        QCOMPARE(expired.size(), 1);
        QCOMPARE(expired.first().first().value<quint64>(), stale);
        const quint64 fresh = lock.tryBegin(2);
        QVERIFY(fresh);
        // The late completion of the first send leaves the second's lock.
        QVERIFY(!lock.end(stale));
        QVERIFY(lock.isActive());
        QCOMPARE(lock.activeKey(), 2);
        fake.advance(14999);
        QVERIFY(lock.isActive());
        fake.advance(1);
        QVERIFY(!lock.isActive());
        QCOMPARE(expired.size(), 2);
        QCOMPARE(expired.last().first().value<quint64>(), fresh);
    }

    void overrideBelongsToTheHolder()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        AppSettings &settings = AppSettings::instance();
        ManualSendLock lock;
        const quint64 running = lock.tryBegin(3);
        QVERIFY(lock.setAutoSendOverride(running, true));
        QVERIFY(settings.effectiveAutoSend());
        // A second overridden send is refused and cannot touch the override.
        const quint64 refused = lock.tryBegin(4);
        QCOMPARE(refused, quint64(0));
        QVERIFY(!lock.setAutoSendOverride(refused, false));
        QVERIFY(!lock.end(refused));
        QVERIFY(settings.autoSendOverrideActive);
        QVERIFY(settings.effectiveAutoSend());
        QVERIFY(lock.end(running));
        QVERIFY(!settings.autoSendOverrideActive);
    }

    void dedupeKeys()
    {
        Script stored;
        stored.id = 42;
        stored.plainContent = QStringLiteral("x");
        QCOMPARE(ManualSendLock::dedupeKey(stored, 9), 42);
        Script phrase;
        phrase.plainContent = QStringLiteral("您好");
        QCOMPARE(ManualSendLock::dedupeKey(phrase, 9), -9);
        const qint32 key = ManualSendLock::dedupeKey(phrase);
        QCOMPARE(key, ManualSendLock::contentDedupeKey(QStringLiteral("您好")));
        QVERIFY(key <= -1000000 || key >= 2146483649 || key == -1);
        QVERIFY(key != ManualSendLock::contentDedupeKey(QStringLiteral("您好!")));
        QCOMPARE(ManualSendLock::dedupeKey(Script()), 0);
    }
};

TIVRA_TEST_MAIN(TestManualSendLock)
#include "tst_manualsendlock.moc"
