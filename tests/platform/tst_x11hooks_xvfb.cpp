// The x11 hook loop: keys typed through XTest are observed through RECORD and
// reach the loop client as a Windows low-level hook reports them.

#include "support/DeskProbe.h"
#include "support/TestEnvironment.h"
#include "X11TestServer.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "platform/helpers/Geometry.h"
#include "platform/helpers/KeyTables.h"

#include <QMutex>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace tivra::platform;
using tivra::platform::helpers::absoluteFromPixel;
using tivra::platform::helpers::isExtendedVk;

namespace {

// A tag on every record this test injects: other programs typing on the same
// display (parallel tests) are told apart by it.
constexpr quintptr kTag = 0x7A11B0;
constexpr quint32 kExtended = 0x01, kInjected = 0x10, kUp = 0x80;

struct Seen
{
    quint32 message;
    quint32 vk;
    quint32 flags;
    quint32 scan;
};

class RecordingClient : public HookLoopClient
{
public:
    explicit RecordingClient(InputHooks &hooks) : m_hooks(hooks) {}

    void started() override
    {
        const Status kb = m_hooks.setKeyboardHook(true);
        const Status mouse = m_hooks.setMouseHook(true);
        QMutexLocker lock(&m_lock);
        m_installed = kb.ok && mouse.ok;
        m_started = true;
    }
    bool keyboard(const KeyHookEvent &event) override
    {
        QMutexLocker lock(&m_lock);
        if (event.extraInfo == kTag)
            m_keys.append({event.message, event.vk, event.flags, event.scan});
        return true;  // asks to swallow: the x11 loop cannot, the key still arrives
    }
    void mouse(const MouseHookEvent &event) override
    {
        QMutexLocker lock(&m_lock);
        m_clicks.append(event);
    }
    void foreground(WindowId window) override
    {
        QMutexLocker lock(&m_lock);
        m_foregrounds.append(window);
    }
    void wake() override
    {
        QMutexLocker lock(&m_lock);
        ++m_wakes;
        if (m_arm) {
            m_arm = false;
            m_hooks.setLoopTimer(10);  // the loop thread may set its timer
        }
    }
    void timer() override
    {
        QMutexLocker lock(&m_lock);
        if (++m_ticks == 2)
            m_hooks.setLoopTimer(0);
    }

    bool started_() { QMutexLocker l(&m_lock); return m_started; }
    bool installed() { QMutexLocker l(&m_lock); return m_installed; }
    QVector<Seen> keys() { QMutexLocker l(&m_lock); return own(m_keys); }
    QVector<MouseHookEvent> clicks() { QMutexLocker l(&m_lock); return own(m_clicks); }
    QVector<WindowId> foregrounds() { QMutexLocker l(&m_lock); return own(m_foregrounds); }
    int wakes() { QMutexLocker l(&m_lock); return m_wakes; }
    int ticks() { QMutexLocker l(&m_lock); return m_ticks; }
    void armTimerOnWake() { QMutexLocker l(&m_lock); m_arm = true; }
    void clear() { QMutexLocker l(&m_lock); m_keys.clear(); m_clicks.clear(); }

private:
    // A copy of its own for the test thread: a shared one would leave the
    // loop thread's next append to decide, without the lock, whether the
    // test thread still reads the data.
    template <class T>
    static QVector<T> own(const QVector<T> &list)
    {
        QVector<T> copy = list;
        copy.detach();
        return copy;
    }

    InputHooks &m_hooks;
    QMutex m_lock;
    bool m_started = false;
    bool m_installed = false;
    QVector<Seen> m_keys;
    QVector<MouseHookEvent> m_clicks;
    int m_wakes = 0;
    int m_ticks = 0;
    bool m_arm = false;
    QVector<WindowId> m_foregrounds;
};

InputRecord key(quint32 vk, bool up)
{
    InputRecord r;
    r.type = InputRecord::Keyboard;
    r.key.vk = static_cast<quint16>(vk);
    r.key.scan = static_cast<quint16>(current().input().mapVirtualKey(vk, w32::MAPVK_VK_TO_VSC));
    r.key.flags = up ? w32::KEYEVENTF_KEYUP : 0;
    r.key.extraInfo = kTag;
    return r;
}

} // namespace

class TestX11Hooks : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RecordingClient> m_client;
    QThread *m_thread = nullptr;

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        InputHooks &hooks = current().hooks();
        QVERIFY(!hooks.canSwallow());
        m_client = std::make_unique<RecordingClient>(hooks);
        m_thread = QThread::create([&hooks, this] { hooks.runHookLoop(*m_client); });
        m_thread->start();
        QTRY_VERIFY(m_client->started_());
        QVERIFY2(m_client->installed(), "RECORD is not available on this display");
    }

    void cleanupTestCase()
    {
        if (m_thread) {
            current().hooks().quit();
            QVERIFY(m_thread->wait(10000));
            delete m_thread;
        }
    }

    void keysArriveAsSidedVirtualKeys_data()
    {
        QTest::addColumn<QVector<quint32>>("typed");
        QTest::addColumn<QVector<quint32>>("seen");
        using V = QVector<quint32>;
        QTest::newRow("letters") << V{'A', 'Z', 'Q'} << V{'A', 'Z', 'Q'};
        QTest::newRow("digits") << V{'0', '5', '9'} << V{'0', '5', '9'};
        QTest::newRow("function keys") << V{w32::VK_F1, w32::VK_F1 + 4, w32::VK_F12}
                                       << V{w32::VK_F1, w32::VK_F1 + 4, w32::VK_F12};
        QTest::newRow("sided modifiers")
            << V{w32::VK_LSHIFT, w32::VK_RSHIFT, w32::VK_LCONTROL, w32::VK_RCONTROL}
            << V{w32::VK_LSHIFT, w32::VK_RSHIFT, w32::VK_LCONTROL, w32::VK_RCONTROL};
        QTest::newRow("generic modifiers read as the left keys")
            << V{w32::VK_SHIFT, w32::VK_CONTROL} << V{w32::VK_LSHIFT, w32::VK_LCONTROL};
    }
    void keysArriveAsSidedVirtualKeys()
    {
        QFETCH(QVector<quint32>, typed);
        QFETCH(QVector<quint32>, seen);
        m_client->clear();
        QVector<InputRecord> batch;
        for (quint32 vk : typed) {
            batch.append(key(vk, false));
            batch.append(key(vk, true));
        }
        const Input::SendResult sent = current().input().sendInput(batch);
        QCOMPARE(sent.inserted, quint32(batch.size()));
        QTRY_COMPARE(m_client->keys().size(), seen.size() * 2);
        const QVector<Seen> keys = m_client->keys();
        for (int i = 0; i < seen.size(); ++i) {
            QCOMPARE(keys[2 * i].vk, seen[i]);
            QCOMPARE(keys[2 * i].message, w32::WM_KEYDOWN);
            QCOMPARE(keys[2 * i + 1].vk, seen[i]);
            QCOMPARE(keys[2 * i + 1].message, w32::WM_KEYUP);
            // Injected by this process, up flag on the release, the extended
            // bit and the scan code as Windows reports them.
            QCOMPARE(keys[2 * i].flags, kInjected | (isExtendedVk(seen[i]) ? kExtended : 0u));
            QCOMPARE(keys[2 * i + 1].flags, kInjected | kUp | (isExtendedVk(seen[i]) ? kExtended : 0u));
            QCOMPARE(keys[2 * i].scan, current().input().mapVirtualKey(seen[i], w32::MAPVK_VK_TO_VSC));
        }
    }

    void altMakesSystemKeys()
    {
        // Alt, Alt+F4's F-key, then the right Alt: system key messages while
        // Alt is down, as Windows reports them.
        m_client->clear();
        const QVector<InputRecord> batch{key(w32::VK_LMENU, false), key(w32::VK_F1 + 3, false),
                                         key(w32::VK_F1 + 3, true), key(w32::VK_LMENU, true),
                                         key(w32::VK_RMENU, false), key(w32::VK_RMENU, true)};
        QCOMPARE(current().input().sendInput(batch).inserted, quint32(batch.size()));
        QTRY_COMPARE(m_client->keys().size(), 6);
        const QVector<Seen> keys = m_client->keys();
        const QVector<quint32> vks{keys[0].vk, keys[1].vk, keys[2].vk, keys[3].vk, keys[4].vk, keys[5].vk};
        QCOMPARE(vks, (QVector<quint32>{w32::VK_LMENU, w32::VK_F1 + 3, w32::VK_F1 + 3, w32::VK_LMENU,
                                        w32::VK_RMENU, w32::VK_RMENU}));
        QCOMPARE(keys[0].message, w32::WM_SYSKEYDOWN);
        QCOMPARE(keys[1].message, w32::WM_SYSKEYDOWN);
        QCOMPARE(keys[2].message, w32::WM_SYSKEYUP);
        QCOMPARE(keys[3].message, w32::WM_SYSKEYUP);
    }

    void untaggedInputIsNotMarked()
    {
        // The same key once with and once without a tag: only the tagged
        // pair carries it back (first in, first out).
        m_client->clear();
        InputRecord plainDown = key('K', false);
        InputRecord plainUp = key('K', true);
        plainDown.key.extraInfo = plainUp.key.extraInfo = 0;
        const QVector<InputRecord> batch{plainDown, plainUp, key('K', false), key('K', true)};
        QCOMPARE(current().input().sendInput(batch).inserted, quint32(4));
        QTRY_COMPARE(m_client->keys().size(), 2);
        QCOMPARE(m_client->keys()[0].vk, quint32('K'));
    }

    void mouseButtonsWithTheirPoint()
    {
        // An absolute move over the virtual screen lands on the pixel meant;
        // the press after it is observed there.
        m_client->clear();
        const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
        const QPoint target(desk.left() + desk.width() * 3 / 4 + 21, desk.top() + desk.height() / 3 + 7);
        InputRecord move;
        move.type = InputRecord::Mouse;
        move.mouse.flags = w32::MOUSEEVENTF_MOVE | w32::MOUSEEVENTF_ABSOLUTE | w32::MOUSEEVENTF_VIRTUALDESK;
        move.mouse.dx = absoluteFromPixel(target.x(), desk.left(), desk.width());
        move.mouse.dy = absoluteFromPixel(target.y(), desk.top(), desk.height());
        InputRecord down;
        down.type = InputRecord::Mouse;
        down.mouse.flags = w32::MOUSEEVENTF_RIGHTDOWN;
        InputRecord up = down;
        up.mouse.flags = w32::MOUSEEVENTF_RIGHTUP;
        QCOMPARE(current().input().sendInput({move, down, up}).inserted, quint32(3));
        QCOMPARE(current().input().cursorPos(), std::optional<QPoint>(target));
        // One copy for both ends: two calls give two copies.
        const auto rightPressAtTarget = [&] {
            const QVector<MouseHookEvent> clicks = m_client->clicks();
            return std::any_of(clicks.cbegin(), clicks.cend(), [&](const MouseHookEvent &e) {
                return e.message == w32::WM_RBUTTONDOWN && e.pt == target;
            });
        };
        QTRY_VERIFY(rightPressAtTarget());
    }

    void foregroundChangesReachTheLoop()
    {
        tivra::test::DeskProbe probe;
        QVERIFY2(probe.start(), qPrintable(probe.errorString()));
        QVERIFY(probe.focus());
        QTRY_VERIFY(m_client->foregrounds().contains(WindowId(probe.windowId())));
    }

    void wakesAndTimerReachTheLoop()
    {
        InputHooks &hooks = current().hooks();
        const int before = m_client->wakes();
        m_client->armTimerOnWake();
        hooks.wake();
        hooks.wake();
        QTRY_COMPARE(m_client->wakes(), before + 2);
        // The client arms a 10 ms loop timer from its wake and stops it at the
        // second tick: exactly two ticks arrive.
        QTRY_COMPARE(m_client->ticks(), 2);
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestX11Hooks, QGuiApplication)

#include "tst_x11hooks_xvfb.moc"
