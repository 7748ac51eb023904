// Docking on a real X server with a window manager: a desk probe dressed as
// WeChat's main window is docked without losing the foreground, the search
// bar and the side panel follow it when it moves or is resized (a resize
// moving neither window), the user's resize of the side panel is kept,
// the bar hides when the probe is minimised and comes back when it is
// restored, a keyword typed into the bar sends the script into the probe,
// once the probe closes the dock attaches to the next WeChat window, and the
// side panel stays on the screen of the chat window (the server has two
// monitors side by side) as that window moves from one screen to the other.

#include "support/DockedProbeFixture.h"
#include "support/TestEnvironment.h"
#include "../platform/X11TestServer.h"
#include "MemoryDockLibrary.h"

#include "core/AppSettings.h"
#include "dock/DockManager.h"
#include "dock/DockSearchBar.h"
#include "ui/panels/ScriptResultModel.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/ScriptController.h"

#include <QAbstractNativeEventFilter>
#include <QJsonArray>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>

#include <xcb/xcb.h>

using namespace tivra::platform;
namespace w32 = tivra::platform::w32;
using tivra::test::DeskProbe;

namespace {

// What the main window does with the backend's move and size messages: the
// dock leaves the panel alone while the user drags it and keeps its width
// once the drag ends.
class MoveSizeRelay : public QAbstractNativeEventFilter
{
public:
    MoveSizeRelay(DockManager *dock, QWidget *host) : m_dock(dock), m_host(host) {}
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const auto decoded = current().control().decodeMessage(eventType, message);
        if (!decoded || decoded->hwnd != WindowId(m_host->winId()))
            return false;
        seen.append(decoded->message);
        if (decoded->message == w32::WM_ENTERSIZEMOVE) {
            m_dock->setHostMoveSizeActive(true);
        } else if (decoded->message == w32::WM_EXITSIZEMOVE) {
            m_dock->setHostMoveSizeActive(false);
            m_dock->setSidePanelWidth(m_host->frameGeometry().width());
        }
        return false;
    }
    QList<quint32> seen;

private:
    DockManager *m_dock;
    QWidget *m_host;
};

InputRecord mouseButton(quint32 flags)
{
    InputRecord r;
    r.type = InputRecord::Mouse;
    r.mouse.flags = flags;
    return r;
}

InputRecord keyRecord(quint32 vk, bool up)
{
    InputRecord r;
    r.type = InputRecord::Keyboard;
    r.key.vk = quint16(vk);
    r.key.scan = quint16(current().input().mapVirtualKey(vk, w32::MAPVK_VK_TO_VSC));
    r.key.flags = up ? w32::KEYEVENTF_KEYUP : 0;
    return r;
}

} // namespace

class TestDockXvfb : public QObject, tivra::test::DockedProbeFixture
{
    Q_OBJECT

    MemoryLibrary m_library;

    WinRect chatVisual() { return current().windows().frameBounds(m_chat->windowId()).value_or(WinRect{}); }
    QRect barRect() { return m_dock->searchBar()->frameGeometry(); }

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        TIVRA_REQUIRE_PROGRAM("openbox");
        AppSettings::instance().autoSendOverrideActive = false;
        AppSettings::instance().setDoubleClickAutoSend(true);
        startFramedChat();
        if (QTest::currentTestFailed())
            return;
        m_library.scripts = {script(1, QStringLiteral("fahuo 发货"), QStringLiteral("您好，今天发货"))};
        startDock(&m_library);
    }

    void cleanupTestCase() { stopDockAndChat(); }

    void docksBesideTheChatWindow()
    {
        QSignalSpy attached(m_dock.get(), &DockManager::attached);
        m_dock->enable(DockManager::Right, 0);
        m_dock->validateTarget();
        QTRY_VERIFY_WITH_TIMEOUT(!attached.isEmpty(), 10000);
        QCOMPARE(m_dock->targetWindow(), WindowId(m_chat->windowId()));
        QTRY_VERIFY(m_dock->searchBar()->isVisible());
        // The bar directly below the chat window's visible frame, as wide as it.
        const WinRect chat = chatVisual();
        // (Qt may hear of the bar's position before its size.)
        QTRY_COMPARE(barRect().top(), chat.bottom + 1);
        QTRY_COMPARE(barRect().left(), chat.left);
        QTRY_COMPARE(barRect().width(), chat.width());
        // The side host at the right edge.
        QTRY_VERIFY(m_host->frameGeometry().left() >= chat.right && m_host->frameGeometry().left() <= chat.right + 16);
        // Docking never takes the foreground or the keyboard focus from the chat window.
        QCOMPARE(current().windows().foregroundWindow(), WindowId(m_chat->windowId()));
        QCOMPARE(current().windows().focusWindow(), WindowId(m_chat->windowId()));
        if (const QByteArray path = qgetenv("TIVRA_DOCK_SCREENSHOT"); !path.isEmpty())
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(path)));
    }

    void followsTheChatWindow()
    {
        const WinRect before = chatVisual();
        // Moved and resized.
        QVERIFY(current().control().setWindowPos(m_chat->windowId(), 0, WinRect{300, 200, 1300, 900},
                                                 w32::SWP_NOZORDER | w32::SWP_NOACTIVATE));
        QTRY_VERIFY(chatVisual() != before);
        QTRY_COMPARE(barRect().top(), chatVisual().bottom + 1);
        QCOMPARE(barRect().left(), chatVisual().left);
        QTRY_COMPARE(barRect().width(), chatVisual().width());
        QTRY_COMPARE(m_host->frameGeometry().height(), chatVisual().height());
    }

    // The chat window, last placed through the backend, is resized: by the
    // user's drag through the window manager (openbox: Alt and a right-button
    // drag at the lower right) or by the program asking for a new size (and
    // place) itself. A window manager that kept the place it was given in
    // another gravity than the window's own moved the window by its frame's
    // offset on such a resize (and the dock its panel with it). The window
    // stays where it was unless it asked to move, and the panel and the bar
    // follow it.
    void followsAResizeOfTheChatWindow_data()
    {
        QTest::addColumn<bool>("drag");
        QTest::addColumn<QRect>("client");  // asked for; x < 0: the size alone
        QTest::newRow("dragged by the user") << true << QRect();
        QTest::newRow("size asked for") << false << QRect(-1, -1, 1100, 700);
        QTest::newRow("place and size asked for") << false << QRect(250, 180, 1000, 650);
    }

    void followsAResizeOfTheChatWindow()
    {
        QFETCH(bool, drag);
        QFETCH(QRect, client);
        const WinRect before = chatVisual();
        if (drag) {
            bool dragging = false;
            const auto release = qScopeGuard([&dragging] {
                if (dragging)  // a failed check mid-drag lets go of the button and Alt
                    current().input().sendInput({mouseButton(w32::MOUSEEVENTF_RIGHTUP), keyRecord(w32::VK_MENU, true)});
            });
            const QPoint grip(before.right - 60, before.bottom - 60);
            auto &input = current().input();
            input.setCursorPos(grip);
            QTRY_COMPARE(QCursor::pos(), grip);
            input.sendInput({keyRecord(w32::VK_MENU, false), mouseButton(w32::MOUSEEVENTF_RIGHTDOWN)});
            dragging = true;
            // The pointer moves on until the window manager has the drag and
            // the window has shrunk.
            int d = 0;
            QTRY_VERIFY_WITH_TIMEOUT((d = qMin(d + 10, 120), input.setCursorPos(grip - QPoint(d, d)),
                                      chatVisual().width() <= before.width() - 100),
                                     10000);
            input.sendInput({mouseButton(w32::MOUSEEVENTF_RIGHTUP), keyRecord(w32::VK_MENU, true)});
            dragging = false;
        } else {
            xcb_connection_t *c = xcb_connect(nullptr, nullptr);
            QVERIFY(c && !xcb_connection_has_error(c));
            const auto disconnect = qScopeGuard([c] { xcb_disconnect(c); });
            const quint32 values[] = {quint32(client.x()), quint32(client.y()), quint32(client.width()),
                                      quint32(client.height())};
            if (client.x() < 0)
                xcb_configure_window(c, m_chat->windowId(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                     values + 2);
            else
                xcb_configure_window(c, m_chat->windowId(),
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                         | XCB_CONFIG_WINDOW_HEIGHT,
                                     values);
            xcb_flush(c);
            QTRY_VERIFY(chatVisual().width() != before.width());
        }
        const auto where = [&] {
            const QRect panel = m_host->frameGeometry();
            const WinRect t = chatVisual();
            return QStringLiteral("panel %1,%2 %3x%4, chat window %5,%6 %7x%8 (before at %9,%10)")
                .arg(panel.x()).arg(panel.y()).arg(panel.width()).arg(panel.height())
                .arg(t.left).arg(t.top).arg(t.width()).arg(t.height()).arg(before.left).arg(before.top);
        };
        if (drag || client.x() < 0)
            QVERIFY2(chatVisual().left == before.left && chatVisual().top == before.top, qPrintable(where()));
        const auto panelBeside = [&] {
            const QRect panel = m_host->frameGeometry();
            const WinRect t = chatVisual();
            return panel.top() == t.top && panel.height() == t.height() && panel.left() >= t.right
                   && panel.left() <= t.right + 16;
        };
        QTRY_VERIFY2(panelBeside(), qPrintable(where()));
        QTRY_COMPARE(barRect().top(), chatVisual().bottom + 1);
        QTRY_COMPARE(barRect().left(), chatVisual().left);
        QTRY_COMPARE(barRect().width(), chatVisual().width());
    }

    // The user resizes the docked panel through the window manager (openbox:
    // Alt and a right-button drag): the backend reports the start and the
    // end, the dock leaves the panel at its new width and keeps that width.
    void userResizeOfThePanelIsKept()
    {
        MoveSizeRelay relay(m_dock.get(), m_host.get());
        QCoreApplication::instance()->installNativeEventFilter(&relay);
        QVERIFY(!m_dock->isHostMoveSizeActive());
        bool dragging = false;
        struct Remove
        {
            MoveSizeRelay *relay;
            bool &dragging;
            ~Remove()
            {
                QCoreApplication::instance()->removeNativeEventFilter(relay);
                if (dragging)  // a failed check mid-drag lets go of the button and Alt
                    current().input().sendInput({mouseButton(w32::MOUSEEVENTF_RIGHTUP), keyRecord(w32::VK_MENU, true)});
            }
        } remove{&relay, dragging};
        const QRect before = m_host->frameGeometry();
        const int widthBefore = m_dock->sidePanelWidth();
        const QPoint grip(before.right() - 40, before.center().y());
        auto &input = current().input();
        input.setCursorPos(grip);
        QTRY_COMPARE(QCursor::pos(), grip);
        input.sendInput({keyRecord(w32::VK_MENU, false), mouseButton(w32::MOUSEEVENTF_RIGHTDOWN)});
        dragging = true;
        // The pointer moves on until the window manager has the drag and the
        // panel has grown.
        int dx = 0;
        QTRY_VERIFY_WITH_TIMEOUT((input.setCursorPos(grip + QPoint(dx = qMin(dx + 10, 120), 0)),
                                  m_host->frameGeometry().width() >= before.width() + 100),
                                 10000);
        QVERIFY(m_dock->isHostMoveSizeActive());  // the dock keeps its hands off meanwhile
        input.sendInput({mouseButton(w32::MOUSEEVENTF_RIGHTUP), keyRecord(w32::VK_MENU, true)});
        dragging = false;
        QTRY_COMPARE_WITH_TIMEOUT(relay.seen, (QList<quint32>{w32::WM_ENTERSIZEMOVE, w32::WM_EXITSIZEMOVE}), 10000);
        QVERIFY(m_dock->sidePanelWidth() > widthBefore + 60);
        QCOMPARE(AppSettings::instance().dockSidePanelWidthLogical(), m_dock->sidePanelWidth());
        QVERIFY(!m_dock->isHostMoveSizeActive());
        // Widened at its right edge alone: the window manager did not move
        // the panel the dock placed.
        QCOMPARE(m_host->frameGeometry().topLeft(), before.topLeft());
        // Not snapped back: the panel keeps the width the user gave it.
        m_dock->validateTarget();
        QCoreApplication::processEvents();
        QTRY_COMPARE(m_host->frameGeometry().width(), m_dock->sidePanelWidth());
    }

    void typingAKeywordSendsTheScript()
    {
        DockSearchBar *bar = m_dock->searchBar();
        m_chat->clearEvents();
        bar->activate();
        QTRY_VERIFY(bar->searchInput()->hasFocus());
        QTest::keyClicks(bar->searchInput(), QStringLiteral("fahuo"));
        QTRY_COMPARE(bar->resultModel()->rowCount(), 1);
        QTest::keyClick(bar->searchInput(), Qt::Key_Down);
        QTest::keyClick(bar->searchInput(), Qt::Key_Return);
        const QJsonObject message = m_chat->waitFor(QStringLiteral("message"));
        QVERIFY(!message.isEmpty());
        const QJsonArray parts = message.value(QStringLiteral("parts")).toArray();
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("您好，今天发货"));
    }

    void hidesWhenTheChatWindowIsMinimised()
    {
        QVERIFY(m_chat->focus());
        QTRY_VERIFY(m_dock->searchBar()->isVisible());
        current().control().showWindow(m_chat->windowId(), w32::SW_MINIMIZE);
        QTRY_VERIFY(!m_dock->searchBar()->isVisible());
        QVERIFY(m_dock->isEnabled());
        // Restored once the window manager has taken it off the screen:
        // under load, a restore sent as soon as the minimising began was
        // seen to be lost (the window stayed minimised).
        QTRY_VERIFY(!current().windows().isVisible(m_chat->windowId()));
        // Restored: the bar comes back below it.
        current().control().showWindow(m_chat->windowId(), w32::SW_RESTORE);
        QTRY_VERIFY_WITH_TIMEOUT(m_dock->searchBar()->isVisible(), 10000);
        QTRY_COMPARE(barRect().top(), chatVisual().bottom + 1);
    }

    void closingTheChatWindowStartsReattaching()
    {
        QSignalSpy detached(m_dock.get(), &DockManager::detached);
        const WindowId chat = m_chat->windowId();
        QCOMPARE(m_dock->targetWindow(), chat);
        m_chat->stop();
        QTRY_COMPARE(m_dock->targetWindow(), WindowId(0));
        QVERIFY(!m_dock->searchBar()->isVisible());
        QVERIFY(m_dock->isEnabled());
        QCOMPARE(detached.size(), 0);

        // Another WeChat window comes up and takes the focus: the dock
        // attaches to it, without taking the foreground.
        DeskProbe::Options o;
        o.processName = QStringLiteral("Weixin.exe");
        o.resClass = QStringLiteral("Qt51514QWindowIcon");
        o.title = QStringLiteral("微信");
        o.geometry = QRect(150, 100, 800, 560);
        m_chat = std::make_unique<DeskProbe>();
        QVERIFY2(m_chat->start(o), qPrintable(m_chat->errorString()));
        QVERIFY(m_chat->focus());
        QTRY_COMPARE_WITH_TIMEOUT(m_dock->targetWindow(), WindowId(m_chat->windowId()), 10000);
        QTRY_VERIFY(m_dock->searchBar()->isVisible());
        QTRY_COMPARE(barRect().top(), chatVisual().bottom + 1);
        QCOMPARE(current().windows().foregroundWindow(), WindowId(m_chat->windowId()));
        QCOMPARE(detached.size(), 0);
    }

    // Each row moves the docked chat window to another place; the side panel
    // follows it and stays on the chat window's screen, flipped to the other
    // side where the wanted side has no room on that screen. The rows run in
    // order on the same window, so it crosses between the screens on the way.
    void sidePanelStaysOnTheChatWindowsScreen_data()
    {
        constexpr int w = tivra::test::X11TestServer::kMonitorWidth;
        QTest::addColumn<bool>("rightDock");
        QTest::addColumn<QRect>("chat");
        QTest::addColumn<int>("screen");
        QTest::addColumn<bool>("panelOnTheRight");
        QTest::newRow("second screen") << true << QRect(w + 300, 150, 800, 560) << 1 << true;
        QTest::newRow("second screen, right edge") << true << QRect(2 * w - 810, 150, 800, 560) << 1 << false;
        QTest::newRow("first screen, edge to the second") << true << QRect(w - 810, 150, 800, 560) << 0 << false;
        QTest::newRow("second screen, edge to the first") << true << QRect(w + 10, 150, 800, 560) << 1 << true;
        QTest::newRow("first screen") << true << QRect(200, 150, 800, 560) << 0 << true;
        QTest::newRow("left dock, second screen, edge to the first")
            << false << QRect(w + 10, 150, 800, 560) << 1 << true;
        QTest::newRow("left dock, first screen, left edge") << false << QRect(10, 150, 800, 560) << 0 << true;
        QTest::newRow("left dock, second screen") << false << QRect(w + 700, 150, 800, 560) << 1 << false;
    }

    void sidePanelStaysOnTheChatWindowsScreen()
    {
        QFETCH(bool, rightDock);
        QFETCH(QRect, chat);
        QFETCH(int, screen);
        QFETCH(bool, panelOnTheRight);
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        const DockManager::DockSide side = rightDock ? DockManager::Right : DockManager::Left;
        if (m_dock->side() != side) {
            // Switched at once, as a user may: undocked, the main window
            // asks for its own size back (another height than the chat
            // window's here), and the dock places it again while the window
            // manager may still be applying that request.
            m_dock->disable(false);
            QVERIFY(m_host->frameGeometry().height() != chatVisual().height());
            m_dock->enable(side, 0);
            QVERIFY(m_chat->focus());  // the dock attaches to the chat window in front
            m_dock->validateTarget();
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_dock->targetWindow(), WindowId(m_chat->windowId()), 10000);
        QVERIFY(current().control().setWindowPos(
            m_chat->windowId(), 0, WinRect{chat.left(), chat.top(), chat.right() + 1, chat.bottom() + 1},
            w32::SWP_NOZORDER | w32::SWP_NOACTIVATE));
        const auto chatCentre = [&] {
            const WinRect c = chatVisual();
            return QPoint((c.left + c.right) / 2, (c.top + c.bottom) / 2);
        };
        QTRY_VERIFY(QGuiApplication::screenAt(chatCentre()) == screens.at(screen));
        QTRY_VERIFY(m_dock->searchBar()->isVisible());
        QTRY_COMPARE(barRect().top(), chatVisual().bottom + 1);
        const auto panelBeside = [&] {
            const QRect panel = m_host->frameGeometry();
            const WinRect c = chatVisual();
            return panelOnTheRight ? panel.left() >= c.right - 16 && panel.left() <= c.right + 16
                                   : panel.right() + 1 <= c.left + 16 && panel.right() + 1 >= c.left - 16;
        };
        // Where Qt has the panel, where the server has it, and the chat window.
        const auto where = [&] {
            const QRect panel = m_host->frameGeometry();
            const WinRect server = current().windows().frameBounds(m_host->winId()).value_or(WinRect{});
            const WinRect c = chatVisual();
            return QStringLiteral("panel %1,%2 %3x%4 (on the server %5,%6 %7x%8), chat window %9,%10 %11x%12")
                .arg(panel.x())
                .arg(panel.y())
                .arg(panel.width())
                .arg(panel.height())
                .arg(server.left)
                .arg(server.top)
                .arg(server.width())
                .arg(server.height())
                .arg(c.left)
                .arg(c.top)
                .arg(c.width())
                .arg(c.height());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(panelBeside(), qPrintable(where()), 10000);
        QVERIFY2(screens.at(screen)->geometry().contains(m_host->frameGeometry()), qPrintable(where()));
        QTRY_COMPARE(m_host->screen(), screens.at(screen));
        QTRY_COMPARE(m_host->frameGeometry().height(), chatVisual().height());
        QCOMPARE(current().windows().foregroundWindow(), WindowId(m_chat->windowId()));
    }
};

// Two monitors side by side, 1920x1080 each.
TIVRA_TEST_MAIN_OWN_X11_MONITORS(TestDockXvfb, QApplication, 2)

#include "tst_dock_xvfb.moc"
