// Window inspection on a real X server: probe windows of another process,
// dressed through their X properties, read back through the x11 backend in
// Win32 terms (titles, classes, owners, synthesised styles, order, process,
// rectangles and coordinates). Runs on a private Xvfb without a window
// manager, so no other test's windows change the stacking under it.

#include "support/DeskProbe.h"
#include "support/TestEnvironment.h"
#include "X11TestDisplay.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace tivra::platform;
using namespace tivra::platform::w32;
using tivra::test::DeskProbe;
using tivra::test::UseDisplay;
using tivra::test::X11TestDisplay;

class TestX11WindowsXvfb : public QObject
{
    Q_OBJECT

    X11TestDisplay m_display;

    x11::X11Windows &windows() { return m_display.desk().windows; }

    std::unique_ptr<DeskProbe> probe(const DeskProbe::Options &options)
    {
        UseDisplay use(m_display.display());
        auto p = std::make_unique<DeskProbe>();
        if (!p->start(options))
            qWarning("desk probe: %s", qPrintable(p->errorString()));
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_display.start(false), qPrintable(m_display.error()));
    }

    void ownWindowsOnTheSessionDisplay()
    {
        // The program's own windows through the platform accessor on the display it runs on.
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        QWindow own;
        own.setTitle(QStringLiteral("自己的窗口"));
        own.setGeometry(40, 50, 200, 120);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        const WindowId id = own.winId();
        Windows &w = current().windows();
        QVERIFY(w.topLevelWindows().contains(id));
        QCOMPARE(w.windowText(id, 256), QStringLiteral("自己的窗口"));
        const Windows::ThreadProcess tp = w.threadProcess(id);
        QCOMPARE(tp.pid, quint32(QCoreApplication::applicationPid()));
        QCOMPARE(tp.tid, tp.pid);  // no window threads: the GUI thread of Linux has the pid as id
        QCOMPARE(current().system().currentThreadId(), tp.tid);
    }

    void inspectsAProbeWindow_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("type");
        QTest::addColumn<quint32>("styleSet");
        QTest::addColumn<quint32>("styleClear");
        QTest::addColumn<quint32>("exStyle");

        QTest::newRow("chinese title, normal window")
            << QStringLiteral("千牛工作台 - 接待中心") << QStringLiteral("AliWorkbench") << QStringLiteral("normal")
            << (WS_VISIBLE | WS_CAPTION | WS_THICKFRAME) << (WS_POPUP | WS_CHILD | WS_MINIMIZE) << 0u;
        QTest::newRow("utility window is a tool window")
            << QStringLiteral("Floating palette") << QStringLiteral("Palette") << QStringLiteral("utility")
            << quint32(WS_VISIBLE) << (WS_CAPTION | WS_CHILD) << WS_EX_TOOLWINDOW;
        QTest::newRow("splash is a popup") << QStringLiteral("Loading") << QStringLiteral("Splash")
                                           << QStringLiteral("splash") << (WS_VISIBLE | WS_POPUP) << WS_CAPTION
                                           << 0u;
    }

    void inspectsAProbeWindow()
    {
        QFETCH(QString, title);
        QFETCH(QString, cls);
        QFETCH(QString, type);
        QFETCH(quint32, styleSet);
        QFETCH(quint32, styleClear);
        QFETCH(quint32, exStyle);

        DeskProbe::Options o;
        o.title = title;
        o.resClass = cls;
        o.type = type;
        o.geometry = QRect(120, 90, 360, 240);
        o.noInput = true;
        auto p = probe(o);
        QVERIFY(p->isRunning());
        const WindowId w = p->windowId();

        QVERIFY(windows().isWindow(w));
        QVERIFY(windows().topLevelWindows().contains(w));
        QCOMPARE(windows().className(w, 256), cls);
        QCOMPARE(windows().className(w, 4), cls.left(3));  // a buffer of 4 holds 3 characters
        QCOMPARE(windows().windowText(w, 256), title);
        QCOMPARE(windows().windowTextLength(w), int(title.size()));
        QCOMPARE(windows().windowText(w, 3), title.left(2));

        // Process: the window's pid, the thread id is the same number, the image is the probe.
        const Windows::ThreadProcess tp = windows().threadProcess(w);
        QCOMPARE(qint64(tp.pid), p->pid());
        QCOMPARE(tp.tid, tp.pid);
        const TextResult image = current().system().processImage(tp.pid, System::ImageQuery::ModuleBaseName, 260);
        QVERIFY(image.ok());
        QCOMPARE(image.text, QFileInfo(p->program()).fileName());

        const quint32 style = windows().windowLong(w, GWL_STYLE);
        QCOMPARE(QString::number(style & (styleSet | styleClear), 16), QString::number(styleSet, 16));
        QCOMPARE(QString::number(windows().windowLong(w, GWL_EXSTYLE), 16), QString::number(exStyle, 16));

        // Without a window manager the window rectangle is the client's, in root coordinates.
        const QRect g = p->geometry();
        const WinRect expected{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        QCOMPARE(windows().windowRect(w).value_or(WinRect{}), expected);
        QCOMPARE(windows().frameBounds(w).value_or(WinRect{}), expected);
        QCOMPARE(windows().clientRect(w).value_or(WinRect{}), (WinRect{0, 0, g.width(), g.height()}));
        QCOMPARE(windows().clientToScreen(w, QPoint(10, 20)).value_or(QPoint()), g.topLeft() + QPoint(10, 20));
        QCOMPARE(windows().screenToClient(w, g.topLeft() + QPoint(7, 3)).value_or(QPoint()), QPoint(7, 3));
        QCOMPARE(windows().windowFromPoint(g.center()), w);
        QCOMPARE(windows().childFromPoint(w, QPoint(5, 5), CWP_SKIPINVISIBLE), w);
        QCOMPARE(windows().childFromPoint(w, QPoint(-1, 5), CWP_ALL), WindowId(0));
        QCOMPARE(windows().related(w, Windows::Relation::Root), w);
        QCOMPARE(windows().related(w, Windows::Relation::Parent), WindowId(0));
        QCOMPARE(windows().related(w, Windows::Relation::Owner), WindowId(0));
        QVERIFY(windows().isVisible(w));
        QVERIFY(!windows().isIconic(w));
        QCOMPARE(windows().isCloaked(w), std::optional<bool>(false));

        // The snapshot agrees with the single reads.
        const Windows::Snapshot s = windows().snapshot(w);
        QVERIFY(s.valid);
        QCOMPARE(s.cls, cls);
        QCOMPARE(s.title, title);
        QCOMPARE(s.tp.pid, tp.pid);
        QCOMPARE(s.style, style);
        QCOMPARE(s.exStyle, exStyle);
        QCOMPARE(s.rect.value_or(WinRect{}), expected);
        QVERIFY(s.visible);
        QCOMPARE(s.owner, WindowId(0));
    }

    void transientWindowNamesItsOwner()
    {
        DeskProbe::Options main;
        main.title = QStringLiteral("主窗口");
        main.noInput = true;
        auto owner = probe(main);
        QVERIFY(owner->isRunning());

        DeskProbe::Options dialog;
        dialog.title = QStringLiteral("设置");
        dialog.type = QStringLiteral("dialog");
        dialog.transientFor = owner->windowId();
        dialog.geometry = QRect(150, 150, 200, 100);
        dialog.noInput = true;
        auto popup = probe(dialog);
        QVERIFY(popup->isRunning());

        QCOMPARE(windows().related(popup->windowId(), Windows::Relation::Owner), WindowId(owner->windowId()));
        QCOMPARE(windows().snapshot(popup->windowId()).owner, WindowId(owner->windowId()));
        QCOMPARE(windows().related(owner->windowId(), Windows::Relation::LastActivePopup),
                 WindowId(popup->windowId()));
        QCOMPARE(windows().related(popup->windowId(), Windows::Relation::LastActivePopup),
                 WindowId(popup->windowId()));
    }

    void hiddenWindowIsEnumeratedButNotVisible()
    {
        DeskProbe::Options o;
        o.title = QStringLiteral("藏在托盘");
        o.hidden = true;
        o.geometry = QRect(300, 300, 200, 150);
        o.noInput = true;
        auto p = probe(o);
        QVERIFY(p->isRunning());
        const WindowId w = p->windowId();
        QVERIFY(windows().isWindow(w));
        QVERIFY(windows().topLevelWindows().contains(w));
        QVERIFY(!windows().isVisible(w));
        QCOMPARE(windows().windowLong(w, GWL_STYLE) & WS_VISIBLE, 0u);
        QCOMPARE(windows().windowText(w, 256), o.title);
        QVERIFY(windows().windowFromPoint(QPoint(350, 350)) != w);
        QCOMPARE(windows().childFromPoint(windows().desktopWindow(), QPoint(350, 350), CWP_SKIPINVISIBLE) == w, false);
    }

    // A window in a manager's frame: its bounds are the frame's. During a
    // resize the manager sizes the frame first and the client only once the
    // program has answered (seconds on a loaded machine): the bounds follow
    // the frame at once, while the window rectangle (the client with the
    // frame's extents) still has the client's old size.
    void framedWindowBoundsAreTheFrames()
    {
        xcb_connection_t *c = xcb_connect(m_display.display().constData(), nullptr);
        QVERIFY(c && !xcb_connection_has_error(c));
        const auto close = qScopeGuard([c] { xcb_disconnect(c); });
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t frame = xcb_generate_id(c);
        const xcb_window_t client = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, screen->root, 100, 100, 410, 325, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, client, frame, 5, 20, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const auto atom = [c](const char *name) {
            xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(qstrlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(r);
            return a;
        };
        const quint32 extents[] = {5, 5, 20, 5};  // left, right, top, bottom
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4,
                            extents);
        xcb_map_window(c, client);
        xcb_map_window(c, frame);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const WindowId w = client;
        QCOMPARE(windows().frameBounds(w).value_or(WinRect{}), (WinRect{100, 100, 510, 425}));
        QCOMPARE(windows().windowRect(w).value_or(WinRect{}), (WinRect{100, 100, 510, 425}));

        // The frame shrinks; the client has not followed yet.
        const quint32 size[] = {390, 305};
        xcb_configure_window(c, frame, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        QCOMPARE(windows().frameBounds(w).value_or(WinRect{}), (WinRect{100, 100, 490, 405}));
        QCOMPARE(windows().windowRect(w).value_or(WinRect{}), (WinRect{100, 100, 510, 425}));
        xcb_destroy_window(c, frame);
        xcb_flush(c);
    }

    void stackingOrderIsTopFirst()
    {
        DeskProbe::Options a;
        a.title = QStringLiteral("A");
        a.geometry = QRect(400, 300, 300, 200);
        a.noInput = true;
        auto lower = probe(a);
        DeskProbe::Options b = a;
        b.title = QStringLiteral("B");
        b.geometry = QRect(500, 350, 300, 200);
        auto upper = probe(b);
        QVERIFY(lower->isRunning() && upper->isRunning());
        const WindowId A = lower->windowId(), B = upper->windowId();
        const QPoint overlap(550, 400);

        // Mapped later, B is above A.
        QList<WindowId> order = windows().topLevelWindows();
        QVERIFY(order.indexOf(B) < order.indexOf(A));
        QCOMPARE(windows().windowFromPoint(overlap), B);
        QCOMPARE(windows().related(0, Windows::Relation::FirstChild), order.first());
        QCOMPARE(windows().related(B, Windows::Relation::Next), order.at(order.indexOf(B) + 1));

        // Raising A puts it first.
        QVERIFY(m_display.desk().control.bringWindowToTop(A));
        order = windows().topLevelWindows();
        QVERIFY(order.indexOf(A) < order.indexOf(B));
        QCOMPARE(windows().windowFromPoint(overlap), A);

        // Insert-after: B goes right below A, so A stays above it.
        QVERIFY(m_display.desk().control.setWindowPos(B, WindowId(HWND_TOP), {}, SWP_NOMOVE | SWP_NOSIZE));
        QCOMPARE(windows().windowFromPoint(overlap), B);
        QVERIFY(m_display.desk().control.setWindowPos(B, A, {}, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
        order = windows().topLevelWindows();
        QCOMPARE(order.indexOf(B), order.indexOf(A) + 1);
    }

    void vanishedAndNullWindowsAnswerEmpty()
    {
        DeskProbe::Options o;
        o.noInput = true;
        auto p = probe(o);
        QVERIFY(p->isRunning());
        const WindowId gone = p->windowId();
        p->stop();
        QTRY_VERIFY(!windows().isWindow(gone));
        for (const WindowId w : {gone, WindowId(0)}) {
            QVERIFY(!windows().isVisible(w));
            QVERIFY(windows().className(w, 256).isEmpty());
            QVERIFY(windows().windowText(w, 256).isEmpty());
            QCOMPARE(windows().threadProcess(w).pid, 0u);
            QCOMPARE(windows().windowLong(w, GWL_STYLE), 0u);
            QVERIFY(!windows().windowRect(w));
            QVERIFY(!windows().clientToScreen(w, QPoint()));
            QCOMPARE(windows().related(w, Windows::Relation::Owner), WindowId(0));
            QVERIFY(!windows().snapshot(w).valid);
            QVERIFY(!windows().topLevelWindows().contains(w) || w == 0);
            QVERIFY(!m_display.desk().control.setForegroundWindow(w));
            QVERIFY(m_display.desk().capture.captureWindow(w).image.isNull());
        }
    }

    void screenAndDesktop()
    {
        const Windows::ScreenMetrics m = windows().screenMetrics();
        QCOMPARE(m.virtualScreen, (WinRect{0, 0, 1280, 800}));
        QCOMPARE(m.primary, (WinRect{0, 0, 1280, 800}));
        QCOMPARE(windows().desktopWindow(), WindowId(m_display.desk().connection.root()));
        QCOMPARE(windows().shellWindow(), WindowId(0));
    }

    void queriesFromManyThreadsAgree()
    {
        DeskProbe::Options o;
        o.title = QStringLiteral("并发读取");
        o.type = QStringLiteral("utility");
        o.noInput = true;
        auto p = probe(o);
        QVERIFY(p->isRunning());
        const WindowId w = p->windowId();
        const Windows::Snapshot expected = windows().snapshot(w);
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 40; ++i) {
                    const Windows::Snapshot s = windows().snapshot(w);
                    if (!s.valid || s.title != expected.title || s.exStyle != expected.exStyle
                        || s.tp.pid != expected.tp.pid || !windows().topLevelWindows().contains(w))
                        ++mismatches;
                }
            });
        for (auto &t : threads)
            t.join();
        QCOMPARE(mismatches.load(), 0);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: no X display (the test command starts Xvfb)");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    ::tivra::test::prepareIsolatedEnvironment("TestX11WindowsXvfb");
    QGuiApplication app(argc, argv);
    TestX11WindowsXvfb tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_x11windows_xvfb.moc"
