// Global hotkeys on X11: grabs on Qt's own connection, decoded from the
// native events the application's filters see.

#include "support/DeskProbe.h"
#include "support/TestEnvironment.h"
#include "X11TestServer.h"

#include "platform/Errors.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>

#include <cstdio>
#include <cstring>

using namespace tivra::platform;

namespace {

// What a hotkey manager does: every native event goes through hotkeyId().
class HotkeyFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (const std::optional<int> id = current().hotkeys().hotkeyId(eventType, message)) {
            ids.append(*id);
            lastHit = QByteArray(static_cast<const char *>(message), 32);
        }
        return false;
    }
    QList<int> ids;
    QByteArray lastHit;  // the native event of the last hotkey
};

InputRecord key(quint32 vk, bool up)
{
    InputRecord r;
    r.type = InputRecord::Keyboard;
    r.key.vk = static_cast<quint16>(vk);
    r.key.scan = static_cast<quint16>(current().input().mapVirtualKey(vk, w32::MAPVK_VK_TO_VSC));
    r.key.flags = up ? w32::KEYEVENTF_KEYUP : 0;
    return r;
}

// Presses the chord, holds the key for `presses` presses (the later ones come
// as auto-repeat), then releases everything.
QVector<InputRecord> chord(const QVector<quint32> &modifiers, quint32 vk, int presses = 1)
{
    QVector<InputRecord> batch;
    for (quint32 m : modifiers)
        batch.append(key(m, false));
    for (int i = 0; i < presses; ++i)
        batch.append(key(vk, false));
    batch.append(key(vk, true));
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        batch.append(key(*it, true));
    return batch;
}

void send(const QVector<InputRecord> &batch)
{
    const Input::SendResult r = current().input().sendInput(batch);
    QCOMPARE(r.inserted, quint32(batch.size()));
}

} // namespace

class TestX11Hotkeys : public QObject
{
    Q_OBJECT

private:
    HotkeyFilter m_filter;
    static constexpr WindowId kOwner = 0x1234;

    // A marker hotkey pressed after the chord under test: once its event is
    // in, every event of the chord before it has been filtered too, so a
    // count can be checked without waiting on time.
    void flushWithMarker()
    {
        const int marker = 0x7E57;
        QVERIFY(current().hotkeys().registerHotKey(kOwner, marker, w32::MOD_CONTROL | w32::MOD_SHIFT, w32::VK_F1 + 8).ok);
        send(chord({w32::VK_CONTROL, w32::VK_SHIFT}, w32::VK_F1 + 8));
        QTRY_VERIFY(m_filter.ids.contains(marker));
        m_filter.ids.removeAll(marker);
        QVERIFY(current().hotkeys().unregisterHotKey(kOwner, marker));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        QAbstractEventDispatcher::instance()->installNativeEventFilter(&m_filter);
    }

    void cleanupTestCase()
    {
        QAbstractEventDispatcher::instance()->removeNativeEventFilter(&m_filter);
    }

    void init() { m_filter.ids.clear(); }

    void chordFiresOnce_data()
    {
        QTest::addColumn<bool>("numLock");
        QTest::addColumn<bool>("capsLock");
        QTest::newRow("no lock") << false << false;
        QTest::newRow("Num Lock on") << true << false;
        QTest::newRow("Caps Lock on") << false << true;
        QTest::newRow("both locks on") << true << true;
    }
    void chordFiresOnce()
    {
        QFETCH(bool, numLock);
        QFETCH(bool, capsLock);
        Hotkeys &hotkeys = current().hotkeys();
        const int id = 0xBEEF;
        QVERIFY(hotkeys.registerHotKey(kOwner, id, w32::MOD_CONTROL | w32::MOD_ALT | w32::MOD_NOREPEAT, 'H').ok);
        QVector<InputRecord> locks;
        if (numLock)
            locks << key(w32::VK_NUMLOCK, false) << key(w32::VK_NUMLOCK, true);
        if (capsLock)
            locks << key(w32::VK_CAPITAL, false) << key(w32::VK_CAPITAL, true);
        if (!locks.isEmpty())
            send(locks);  // toggles the lock on
        send(chord({w32::VK_CONTROL, w32::VK_MENU}, 'H'));
        QTRY_COMPARE(m_filter.ids, QList<int>{id});
        // The press really carried the lock state (state field of the event):
        // Caps Lock is the Lock bit, Num Lock one of Mod2/3/5.
        quint16 state = 0;
        std::memcpy(&state, m_filter.lastHit.constData() + 28, 2);
        QCOMPARE(bool(state & 0x02), capsLock);
        QCOMPARE(bool(state & (0x10 | 0x20 | 0x80)), numLock);
        if (!locks.isEmpty())
            send(locks);  // and off again
        flushWithMarker();
        QCOMPARE(m_filter.ids, QList<int>{id});
        QVERIFY(hotkeys.unregisterHotKey(kOwner, id));
    }

    void heldKeyRepeatsOnlyWithoutNoRepeat_data()
    {
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<int>("repeats");
        QTest::newRow("MOD_NOREPEAT: no repeats") << (w32::MOD_CONTROL | w32::MOD_NOREPEAT) << 0;
        QTest::newRow("without: every repeat") << quint32(w32::MOD_CONTROL) << 2;
    }
    void heldKeyRepeatsOnlyWithoutNoRepeat()
    {
        // A held key repeats as further presses without releases (Qt asks the
        // server for detectable auto-repeat). XTest cannot repeat a key, so
        // the repeats are the first press's own event handed in again.
        QFETCH(quint32, modifiers);
        QFETCH(int, repeats);
        Hotkeys &hotkeys = current().hotkeys();
        const int id = 0xBEE0;
        QVERIFY(hotkeys.registerHotKey(kOwner, id, modifiers, w32::VK_F1 + 6).ok);
        send({key(w32::VK_CONTROL, false), key(w32::VK_F1 + 6, false)});
        QTRY_COMPARE(m_filter.ids, QList<int>{id});
        QByteArray repeat = m_filter.lastHit;
        int fired = 0;
        for (int i = 0; i < 2; ++i)
            fired += hotkeys.hotkeyId("xcb_generic_event_t", repeat.data()) == std::optional<int>(id) ? 1 : 0;
        QCOMPARE(fired, repeats);
        // After the release a new press counts again.
        send({key(w32::VK_F1 + 6, true), key(w32::VK_CONTROL, true)});
        m_filter.ids.clear();
        send(chord({w32::VK_CONTROL}, w32::VK_F1 + 6));
        QTRY_COMPARE(m_filter.ids, QList<int>{id});
        QVERIFY(hotkeys.unregisterHotKey(kOwner, id));
    }

    void otherModifiersDoNotFire()
    {
        const int id = 0xBED0;
        QVERIFY(current().hotkeys().registerHotKey(kOwner, id, w32::MOD_ALT, 'J').ok);
        send(chord({w32::VK_CONTROL, w32::VK_MENU}, 'J'));  // Ctrl+Alt+J is another chord
        send(chord({}, 'J'));
        flushWithMarker();
        QVERIFY(m_filter.ids.isEmpty());
        QVERIFY(current().hotkeys().unregisterHotKey(kOwner, id));
        QVERIFY(!current().hotkeys().unregisterHotKey(kOwner, id));
        // Unregistered: the chord fires nothing any more.
        send(chord({w32::VK_MENU}, 'J'));
        flushWithMarker();
        QVERIFY(m_filter.ids.isEmpty());
    }

    void occupiedChordAnswers1409()
    {
        tivra::test::DeskProbe probe;
        tivra::test::DeskProbe::Options options;
        options.grab = QStringLiteral("Ctrl+Alt+K");
        QVERIFY2(probe.start(options), qPrintable(probe.errorString()));
        QCOMPARE(probe.grabReport().value(QStringLiteral("error")).toInt(), 0);

        Hotkeys &hotkeys = current().hotkeys();
        const Status taken = hotkeys.registerHotKey(kOwner, 0xBED1, w32::MOD_CONTROL | w32::MOD_ALT, 'K');
        QVERIFY(!taken.ok);
        QCOMPARE(taken.error, err::HotkeyAlreadyRegistered);
        // The trial registration with no window says the same.
        QCOMPARE(hotkeys.registerHotKey(0, 0x2FFE, w32::MOD_CONTROL | w32::MOD_ALT | w32::MOD_NOREPEAT, 'K').error,
                 err::HotkeyAlreadyRegistered);
        // Nothing half-registered stays behind: after the probe lets go the
        // chord is free.
        probe.stop();
        bool registered = false;  // QTRY evaluates its expression more than once
        QTRY_VERIFY(registered
                    || (registered = hotkeys.registerHotKey(kOwner, 0xBED1, w32::MOD_CONTROL | w32::MOD_ALT, 'K').ok));

        // A chord this program already holds: 1409 as well, the first stays.
        const Status twice = hotkeys.registerHotKey(kOwner, 0xBED2, w32::MOD_CONTROL | w32::MOD_ALT, 'K');
        QCOMPARE(twice.error, err::HotkeyAlreadyRegistered);
        send(chord({w32::VK_CONTROL, w32::VK_MENU}, 'K'));
        QTRY_COMPARE(m_filter.ids, QList<int>{0xBED1});
        QVERIFY(hotkeys.unregisterHotKey(kOwner, 0xBED1));
    }

    void unknownKeyIsRefused()
    {
        const Status s = current().hotkeys().registerHotKey(kOwner, 0xBED3, w32::MOD_CONTROL, 0xFF);
        QVERIFY(!s.ok);
        QCOMPARE(s.error, err::InvalidParameter);
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestX11Hotkeys, QGuiApplication)

#include "tst_x11hotkeys_xvfb.moc"
