// Foreground, activation, placement and window events on a real X server,
// once without a window manager (the focus and stacking are set directly and
// seen at once) and once under openbox (requests go through the manager and
// land asynchronously). Each run has its own Xvfb, so no other test moves
// the focus meanwhile.

#include "support/DeskProbe.h"
#include "support/TestEnvironment.h"
#include "X11TestDisplay.h"

#include "platform/Win32Constants.h"

#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace tivra::platform;
using namespace tivra::platform::w32;
using tivra::test::DeskProbe;
using tivra::test::UseDisplay;
using tivra::test::X11Desk;
using tivra::test::X11TestDisplay;

namespace {
// Unhooks when the test function leaves, also through a failed check, so no
// callback outlives the locals it writes to.
struct HookGuard
{
    WinEvents &events;
    quintptr hook;
    ~HookGuard()
    {
        if (hook)
            events.unhookWinEvent(hook);
    }
};

struct Received
{
    quint32 event;
    WindowId window;
    bool operator==(const Received &o) const { return event == o.event && window == o.window; }
};
} // namespace

class TestX11ActivationXvfb : public QObject
{
    Q_OBJECT

    std::unique_ptr<X11TestDisplay> m_plain;
    std::unique_ptr<X11TestDisplay> m_managed;
    X11TestDisplay *m_current = nullptr;

    // The display of the current data row; skips the row when it cannot run.
    bool useRow()
    {
        QFETCH(bool, windowManager);
        auto &slot = windowManager ? m_managed : m_plain;
        if (!slot) {
            slot = std::make_unique<X11TestDisplay>();
            if (!slot->start(windowManager)) {
                const QString why = slot->error();
                slot.reset();
                qWarning("%s", qPrintable(why));
                return false;
            }
        }
        m_current = slot.get();
        return true;
    }
    X11Desk &desk() { return m_current->desk(); }

    std::unique_ptr<DeskProbe> probe(const QString &title, const QRect &geometry)
    {
        UseDisplay use(m_current->display());
        DeskProbe::Options o;
        o.title = title;
        o.geometry = geometry;
        auto p = std::make_unique<DeskProbe>();
        if (!p->start(o))
            qWarning("desk probe: %s", qPrintable(p->errorString()));
        return p;
    }

    // Makes target the foreground window. Without a window manager one request
    // does it at once. A manager may defer or refuse a request (its focus-
    // stealing rules judge requests that follow each other closely), so it is
    // asked again now and then until the foreground is the target, as the
    // program's own activation loops do.
    bool activate(WindowId target)
    {
        if (!desk().control.setForegroundWindow(target))
            return false;
        int polls = 0;
        return QTest::qWaitFor(
            [&] {
                if (desk().windows.foregroundWindow() == target)
                    return true;
                if (++polls % 25 == 0)
                    desk().control.setForegroundWindow(target);
                return false;
            },
            10000);
    }

    static QString describe(const QList<WindowId> &list, WindowId a, WindowId b)
    {
        QStringList names;
        for (WindowId w : list)
            names << (w == a ? QStringLiteral("A") : w == b ? QStringLiteral("B") : QString::number(w, 16));
        return names.join(QLatin1Char(' '));
    }

    void rows()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("no window manager") << false;
        QTest::newRow("openbox") << true;
    }

#define USE_ROW()                                                                                    \
    do {                                                                                             \
        QFETCH(bool, windowManager);                                                                 \
        if (windowManager && !X11TestDisplay::hasOpenbox())                                          \
            TIVRA_CANNOT_RUN("openbox is not installed: the window-manager path is not exercised");  \
        QVERIFY2(useRow(), "the private X server (and window manager) did not start");               \
    } while (false)

private slots:
    void foregroundFollowsActivation_data() { rows(); }
    void foregroundFollowsActivation()
    {
        USE_ROW();
        QFETCH(bool, windowManager);
        auto a = probe(QStringLiteral("甲"), QRect(100, 100, 400, 300));
        auto b = probe(QStringLiteral("乙"), QRect(250, 200, 400, 300));
        QVERIFY(a->isRunning() && b->isRunning());
        const WindowId A = a->windowId(), B = b->windowId();
        Windows &w = desk().windows;
        WindowControl &c = desk().control;

        QVERIFY(c.allowSetForegroundWindow(ASFW_ANY));
        QVERIFY(c.attachThreadInput(quint32(::getpid()), w.threadProcess(A).tid, true));
        for (const WindowId target : {A, B, A}) {
            if (windowManager) {
                QVERIFY(activate(target));
            } else {
                QVERIFY(c.setForegroundWindow(target));
                QCOMPARE(w.foregroundWindow(), target);  // seen at once, no waiting
            }
            QTRY_COMPARE(w.windowFromPoint(QPoint(300, 250)), target);  // raised as well
        }
        QTRY_COMPARE(w.focusWindow(), A);
        const auto infoA = w.guiThreadInfo(w.threadProcess(A).tid);
        QVERIFY(infoA);
        QCOMPARE(infoA->active, A);
        QCOMPARE(w.guiThreadInfo(w.threadProcess(B).tid)->active, WindowId(0));
        // Another process's window cannot be made active or focused directly.
        QCOMPARE(c.setActiveWindow(B), WindowId(0));
        QCOMPARE(c.setFocus(B), WindowId(0));
    }

    void foregroundEventsFollowSwitches_data() { rows(); }
    void foregroundEventsFollowSwitches()
    {
        USE_ROW();
        auto a = probe(QStringLiteral("A"), QRect(100, 100, 300, 200));
        auto b = probe(QStringLiteral("B"), QRect(500, 100, 300, 200));
        QVERIFY(a->isRunning() && b->isRunning());
        const WindowId A = a->windowId(), B = b->windowId();
        QVERIFY(activate(A));

        QList<WindowId> first, second;
        bool offThread = false;
        const auto record = [&](QList<WindowId> &into) {
            return [&into, &offThread](quint32 event, WindowId hwnd, qint32 idObject, qint32 idChild) {
                offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
                if (event == EVENT_SYSTEM_FOREGROUND && idObject == OBJID_WINDOW && idChild == CHILDID_SELF)
                    into.append(hwnd);
            };
        };
        const quintptr h1 = desk().events.setWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, 0, 0,
                                                          WINEVENT_OUTOFCONTEXT, record(first));
        HookGuard guard1{desk().events, h1};
        QVERIFY(h1 != 0);
        // Without a manager the events are exactly the switches. A manager may
        // pass the focus back and forth while it settles a request; there the
        // last event names the window that ended up in front.
        QFETCH(bool, windowManager);
        const auto heard = [&](const QList<WindowId> &list, const QList<WindowId> &expected) {
            if (!windowManager)
                return list == expected;
            for (WindowId w : expected)
                if (!list.contains(w))
                    return false;
            return !list.isEmpty() && list.last() == expected.last();
        };
        QVERIFY(activate(B));
        QTRY_VERIFY2(heard(first, {B}), qPrintable(describe(first, A, B)));
        QVERIFY(activate(A));
        QTRY_VERIFY2(heard(first, {B, A}), qPrintable(describe(first, A, B)));

        // After unhooking, the first hook hears nothing while a second one still does.
        const quintptr h2 = desk().events.setWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, 0, 0,
                                                          WINEVENT_OUTOFCONTEXT, record(second));
        HookGuard guard2{desk().events, h2};
        QVERIFY(h2 != 0 && h2 != h1);
        QVERIFY(desk().events.unhookWinEvent(h1));
        QVERIFY(!desk().events.unhookWinEvent(h1));
        const QList<WindowId> beforeUnhook = first;
        QVERIFY(activate(B));
        QTRY_VERIFY2(heard(second, {B}), qPrintable(describe(second, A, B)));
        QCOMPARE(first, beforeUnhook);
        QVERIFY(desk().events.unhookWinEvent(h2));
        QVERIFY(!offThread);
    }

    void windowEventsOfOneProcess_data() { rows(); }
    void windowEventsOfOneProcess()
    {
        USE_ROW();
        QFETCH(bool, windowManager);
        auto a = probe(QStringLiteral("watched"), QRect(100, 100, 300, 200));
        auto b = probe(QStringLiteral("bystander"), QRect(600, 100, 300, 200));
        QVERIFY(a->isRunning() && b->isRunning());
        const WindowId A = a->windowId(), B = b->windowId();
        Windows &w = desk().windows;
        WindowControl &c = desk().control;

        QList<Received> got;
        const quint32 tid = w.threadProcess(A).tid;
        const quintptr hook = desk().events.setWinEventHook(
            EVENT_SYSTEM_MINIMIZESTART, EVENT_OBJECT_LOCATIONCHANGE, 0, tid, WINEVENT_OUTOFCONTEXT,
            [&got](quint32 event, WindowId hwnd, qint32, qint32) { got.append({event, hwnd}); });
        HookGuard guard{desk().events, hook};
        QVERIFY(hook != 0);
        const auto saw = [&got](quint32 event, WindowId window) { return got.contains(Received{event, window}); };

        // Placement: the frame-inclusive rectangle asked for is the one read back.
        const WinRect target{200, 180, 560, 420};
        QVERIFY(c.setWindowPos(A, 0, target, SWP_NOZORDER | SWP_NOACTIVATE));
        QTRY_COMPARE(w.windowRect(A).value_or(WinRect{}), target);
        QTRY_VERIFY(saw(EVENT_OBJECT_LOCATIONCHANGE, A));

        QVERIFY(c.showWindow(A, SW_HIDE));  // was visible
        QTRY_VERIFY(!w.isVisible(A));
        QTRY_VERIFY(saw(EVENT_OBJECT_HIDE, A));
        QVERIFY(!c.showWindow(A, SW_SHOW));  // was hidden
        QTRY_VERIFY(w.isVisible(A));
        QTRY_VERIFY(saw(EVENT_OBJECT_SHOW, A));

        if (windowManager) {
            c.showWindow(A, SW_MINIMIZE);
            QTRY_VERIFY(w.isIconic(A));
            QTRY_VERIFY(saw(EVENT_SYSTEM_MINIMIZESTART, A));
            QVERIFY(w.windowLong(A, GWL_STYLE) & WS_MINIMIZE);
            // Restored once openbox has taken it off the screen: a restore
            // sent while it was still minimising was seen to be lost under
            // load (the window stayed minimised).
            QTRY_VERIFY(!w.isVisible(A));
            c.showWindow(A, SW_RESTORE);
            QTRY_VERIFY(!w.isIconic(A));
            QTRY_VERIFY(saw(EVENT_SYSTEM_MINIMIZEEND, A));
        }

        // The other process's window moves too, unheard.
        const WinRect elsewhere{700, 300, 900, 450};
        QVERIFY(c.setWindowPos(B, 0, elsewhere, SWP_NOZORDER));
        QTRY_COMPARE(w.windowRect(B).value_or(WinRect{}), elsewhere);

        a->stop();
        QTRY_VERIFY(saw(EVENT_OBJECT_DESTROY, A));
        // Events of the process's other windows (a toolkit's hidden helpers) may come too; none of B.
        for (const Received &r : got)
            QVERIFY2(r.window != B && w.threadProcess(r.window).pid != w.threadProcess(B).pid,
                     qPrintable(QStringLiteral("event %1 of window %2").arg(r.event, 0, 16).arg(r.window, 0, 16)));
        QVERIFY(desk().events.unhookWinEvent(hook));
    }

    void topmostAndFrame_data() { rows(); }
    void topmostAndFrame()
    {
        USE_ROW();
        QFETCH(bool, windowManager);
        auto a = probe(QStringLiteral("framed"), QRect(300, 300, 300, 200));
        QVERIFY(a->isRunning());
        const WindowId A = a->windowId();
        Windows &w = desk().windows;

        QVERIFY(desk().control.setWindowPos(A, WindowId(HWND_TOPMOST), {}, SWP_NOMOVE | SWP_NOSIZE));
        QTRY_VERIFY(w.windowLong(A, GWL_EXSTYLE) & WS_EX_TOPMOST);
        QVERIFY(desk().control.setWindowPos(A, WindowId(HWND_NOTOPMOST), {}, SWP_NOMOVE | SWP_NOSIZE));
        QTRY_VERIFY(!(w.windowLong(A, GWL_EXSTYLE) & WS_EX_TOPMOST));

        // Under a manager the window rectangle holds the frame around the client.
        const WinRect outer = w.windowRect(A).value_or(WinRect{});
        const QPoint origin = w.clientToScreen(A, QPoint(0, 0)).value_or(QPoint());
        const WinRect client = w.clientRect(A).value_or(WinRect{});
        if (windowManager) {
            QVERIFY(outer.top < origin.y());
            QVERIFY(outer.bottom >= origin.y() + client.height());
            QVERIFY(outer.width() >= client.width());
        } else {
            QCOMPARE(outer, (WinRect{origin.x(), origin.y(), origin.x() + client.width(), origin.y() + client.height()}));
        }
    }

    // Own windows: styles written through setWindowLong read back as set.
    void ownWindowStyles()
    {
        m_current = nullptr;
        if (!m_plain) {
            m_plain = std::make_unique<X11TestDisplay>();
            QVERIFY2(m_plain->start(false), qPrintable(m_plain->error()));
        }
        m_current = m_plain.get();
        x11::X11Connection &x = desk().connection;
        xcb_connection_t *c = x.conn();
        const xcb_window_t own = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, own, x.root(), 50, 60, 240, 160, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const quint32 pid = quint32(::getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, own);
        xcb_flush(c);
        QTRY_VERIFY(desk().windows.isVisible(own));
        WindowControl &ctl = desk().control;

        const quint32 ex = desk().windows.windowLong(own, GWL_EXSTYLE);
        QCOMPARE(ex, 0u);
        QCOMPARE(ctl.setWindowLong(own, GWL_EXSTYLE, ex | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW), ex);
        QCOMPARE(desk().windows.windowLong(own, GWL_EXSTYLE), WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
        QCOMPARE(ctl.setWindowLong(own, GWL_EXSTYLE, WS_EX_TOOLWINDOW), WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
        QCOMPARE(desk().windows.windowLong(own, GWL_EXSTYLE), WS_EX_TOOLWINDOW);

        ctl.setWindowLong(own, GWL_EXSTYLE, 0);
        const quint32 framed = desk().windows.windowLong(own, GWL_STYLE);
        QVERIFY(framed & WS_MAXIMIZEBOX);
        ctl.setWindowLong(own, GWL_STYLE, framed & ~WS_MAXIMIZEBOX);
        QCOMPARE(desk().windows.windowLong(own, GWL_STYLE), framed & ~WS_MAXIMIZEBOX);
        ctl.setWindowLong(own, GWL_STYLE, framed);
        QCOMPARE(desk().windows.windowLong(own, GWL_STYLE), framed);

        QVERIFY(!ctl.setDwmAttribute(own, DWMWA_WINDOW_CORNER_PREFERENCE, DWMWCP_ROUND));
        xcb_destroy_window(c, own);
        xcb_flush(c);
    }

    // Flash: the rising edge of a window's urgency is reported once, with the window.
    void shellHookReportsUrgency_data() { rows(); }
    void shellHookReportsUrgency()
    {
        USE_ROW();
        QFETCH(bool, windowManager);
        auto a = probe(QStringLiteral("闪烁"), QRect(100, 100, 300, 200));
        QVERIFY(a->isRunning());
        const WindowId A = a->windowId();
        QList<WindowId> flashes, later;
        const auto into = [](QList<WindowId> &list) {
            return [&list](int code, WindowId window) {
                if (code == HSHELL_FLASH)
                    list.append(window);
            };
        };
        const WinEvents::ShellStart started = desk().events.startShellHook(QStringLiteral("Flash"), into(flashes));
        QVERIFY(started.ok);
        QCOMPARE(started.messageWindow, WindowId(0));
        struct Stop
        {
            WinEvents &events;
            ~Stop() { events.stopShellHook(); }
        } stop{desk().events};

        QVERIFY(a->setUrgent(true));
        QTRY_COMPARE(flashes, (QList<WindowId>{A}));
        if (windowManager)
            return;  // the manager may keep its own attention state; the edge above is what counts

        // Urgency is read when its change notice is handled, so two changes in
        // quick succession read as one. Between steps the test waits until the
        // backend has handled everything so far: a move of the window, heard
        // as a location change, comes after the probe's change.
        int moves = 0;
        const quintptr hook = desk().events.setWinEventHook(
            EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, 0, desk().windows.threadProcess(A).tid, 0,
            [&moves](quint32, WindowId, qint32, qint32) { ++moves; });
        HookGuard guard{desk().events, hook};
        int x = 100;
        const auto settle = [&] {
            const int before = moves;
            x = x == 100 ? 101 : 100;
            desk().control.setWindowPos(A, 0, WinRect{x, 100, x + 300, 300}, SWP_NOSIZE | SWP_NOZORDER);
            return QTest::qWaitFor([&] { return moves > before; }, 10000);
        };

        QVERIFY(a->setUrgent(true));  // still urgent: no new edge
        QVERIFY(settle());
        QVERIFY(a->setUrgent(false));
        QVERIFY(settle());
        QVERIFY(a->setUrgent(true));
        QTRY_COMPARE(flashes, (QList<WindowId>{A, A}));

        // A new hook replaces the old one: only the new callback hears the next flash.
        desk().events.stopShellHook();
        QVERIFY(desk().events.startShellHook(QStringLiteral("Flash"), into(later)).ok);
        QVERIFY(a->setUrgent(false));
        QVERIFY(settle());
        QVERIFY(a->setUrgent(true));
        QTRY_COMPARE(later, (QList<WindowId>{A}));
        QCOMPARE(flashes.size(), 2);
    }

    void cleanupTestCase()
    {
        m_current = nullptr;
        m_managed.reset();
        m_plain.reset();
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: no X display (the test command starts Xvfb)");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    ::tivra::test::prepareIsolatedEnvironment("TestX11ActivationXvfb");
    QGuiApplication app(argc, argv);
    TestX11ActivationXvfb tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_x11activation_xvfb.moc"
