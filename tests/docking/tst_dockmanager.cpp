// The dock manager on the fake desktop: attaching, placement beside the
// target, following it, and the foreground state machine as event sequences
// on the virtual clock (foreground changes, target minimised, hidden,
// destroyed, the loss debounce and the re-attach loop).

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "dock/DockHandler.h"
#include "dock/DockManager.h"
#include "dock/DockSearchBar.h"
#include "platform/Win32Constants.h"
#include "sending/ScriptController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace w32 = tivra::platform::w32;
namespace desk = tivra::testing::desk;

Q_DECLARE_METATYPE(WinRect)
Q_DECLARE_METATYPE(QVector<WinRect>)

namespace {

QString hexId(WindowId w) { return QStringLiteral("0x") + QString::number(w, 16); }

// The rectangle of the last SetWindowPos that moved the window, if any.
std::optional<WinRect> lastPlacement(FakePlatform &fake, WindowId window)
{
    const QList<JournalEntry> entries = fake.journalSlice(QStringList{QStringLiteral("SetWindowPos")});
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const QStringList parts = it->args.split(QStringLiteral(", "));
        if (parts.size() < 4 || parts.at(0) != hexId(window))
            continue;
        const QStringList r = parts.at(2).split(QLatin1Char(','));
        const quint32 flags = parts.at(3).toUInt(nullptr, 16);
        if (r.size() != 4 || (flags & w32::SWP_NOMOVE))
            continue;
        return WinRect{r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt()};
    }
    return std::nullopt;
}

} // namespace

class TestDockManager : public QObject
{
    Q_OBJECT

    // A docked desktop: the program's main window, a WeChat main window whose
    // visual rectangle is (100, 100, 900, 700), Notepad and the shell.
    struct Desk
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        std::unique_ptr<ScriptController> controller = std::make_unique<ScriptController>();
        QWidget host;
        WindowId wechat = 0;
        WindowId notepad = 0;
        WindowId taskbar = 0;
        std::unique_ptr<DockManager> dock;
        std::unique_ptr<QSignalSpy> attached;
        std::unique_ptr<QSignalSpy> detached;

        explicit Desk(bool follow = false)
        {
            for (const QString &key : AppSettings::dockAppKeys())
                AppSettings::instance().setDockAppEnabled(key, false);
            AppSettings::instance().setDockAppEnabled(QStringLiteral("wechat"), true);
            AppSettings::instance().setDockAppEnabled(QStringLiteral("qq"), true);
            AppSettings::instance().setDockSearchbarEnabled(true);
            AppSettings::instance().setDockSideFollowTargetVisibility(follow);
            AppSettings::instance().setDockSidePanelWidthLogical(385);
            taskbar = desk::addDesktopShell(fake);
            notepad = desk::addClient(fake, desk::Client::Notepad, {300, 300, 800, 700}).window;
            wechat = fake.window()
                         .cls(QStringLiteral("Qt51514QWindowIcon"))
                         .title(QStringLiteral("微信"))
                         .process(QStringLiteral("C:/Program Files/Tencent/Weixin/Weixin.exe"), 500)
                         .rect({93, 100, 907, 707})
                         .add();
            host.setGeometry(1000, 50, 385, 600);
            host.show();
            dock = std::make_unique<DockManager>(controller.get(), &host);
            attached = std::make_unique<QSignalSpy>(dock.get(), &DockManager::attached);
            detached = std::make_unique<QSignalSpy>(dock.get(), &DockManager::detached);
        }
        ~Desk() { dock.reset(); }

        WindowId hostWindow() { return WindowId(host.winId()); }
        WindowId barWindow() { return dock->searchBar() ? WindowId(dock->searchBar()->winId()) : 0; }
        bool barShown() { return dock->searchBar() && dock->searchBar()->isVisible(); }

        // Enabled with WeChat in front: the foreground event attaches it.
        void attachToWeChat()
        {
            dock->enable(DockManager::Right, 0);
            fake.setForeground(wechat);
            fake.advance(1);
            QCOMPARE(dock->targetWindow(), wechat);
        }
    };

private slots:
    void attachPlacesHostAndBarBesideTheTarget()
    {
        Desk d;
        d.attachToWeChat();
        QCOMPARE(d.attached->size(), 1);
        QCOMPARE(d.attached->first().first().value<quintptr>(), quintptr(d.wechat));
        QCOMPARE(d.dock->foregroundState(), 1);
        QVERIFY(d.barShown());
        // The host's visible edge one pixel right of the target's, its top and height.
        const std::optional<WinRect> host = lastPlacement(d.fake, d.hostWindow());
        QVERIFY(host);
        QCOMPARE(*host, (WinRect{894, 100, 894 + 385, 700}));
        // The bar directly below, the target's full width.
        const std::optional<WinRect> bar = lastPlacement(d.fake, d.barWindow());
        QVERIFY(bar);
        QCOMPARE(bar->left, 100);
        QCOMPARE(bar->top, 701);
        QCOMPARE(bar->width(), 800);
        QCOMPARE(bar->height(), d.dock->searchBar()->windowHeight());

        // Attaching to the same target again re-places and signals again.
        d.fake.clearJournal();
        QVERIFY(d.dock->attachToWindowWithHandler(d.wechat, d.dock->handlers().at(1), DockManager::Right, 0));
        QCOMPARE(d.attached->size(), 2);
        QVERIFY(lastPlacement(d.fake, d.hostWindow()));
    }

    // Docking switched off and on again at once: undocked, the main window
    // asks Qt for its own geometry; docked again, the dock places it through
    // the window system, which may apply both without Qt hearing of a change
    // (this desktop never tells Qt). Qt is given the placed rectangle too,
    // so the panel's contents are not laid out for the undocked size.
    void redockingGivesQtThePlacedGeometry()
    {
        Desk d;
        d.attachToWeChat();
        d.dock->disable(false);
        QCOMPARE(d.host.size(), QSize(400, 720));  // asked for
        d.fake.clearJournal();
        d.dock->enable(DockManager::Right, 0);
        QVERIFY(d.dock->attachToWindowWithHandler(d.wechat, d.dock->handlers().at(1), DockManager::Right, 0));
        const std::optional<WinRect> placed = lastPlacement(d.fake, d.hostWindow());
        QVERIFY(placed);
        QCOMPARE(d.host.frameGeometry(), QRect(placed->left, placed->top, placed->width(), placed->height()));
    }

    // The host stays on the target's screen: a left dock at the screen's
    // left edge flips right; a right dock whose side runs onto the next
    // screen (and has no room on the left) overlaps the target at its
    // screen's right edge.
    void hostStaysOnTheTargetsScreen_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QVector<WinRect>>("screens");
        QTest::addColumn<WinRect>("expected");
        QTest::newRow("left at the left edge") << int(DockManager::Left) << QVector<WinRect>{{0, 0, 1920, 1040}}
                                               << WinRect{894, 100, 894 + 385, 700};
        QTest::newRow("right onto a second screen")
            << int(DockManager::Right) << QVector<WinRect>{{0, 0, 1000, 1040}, {1000, 0, 2920, 1040}}
            << WinRect{622, 100, 622 + 385, 700};
    }
    void hostStaysOnTheTargetsScreen()
    {
        QFETCH(int, side);
        QFETCH(QVector<WinRect>, screens);
        QFETCH(WinRect, expected);
        Desk d;
        Windows::ScreenMetrics metrics;
        metrics.primary = screens.first();
        metrics.virtualScreen = {0, 0, screens.last().right, 1080};
        metrics.workAreas = screens;
        d.fake.setScreenMetrics(metrics);
        d.dock->enable(DockManager::DockSide(side), 0);
        d.fake.setForeground(d.wechat);
        d.fake.advance(1);
        QCOMPARE(d.dock->targetWindow(), d.wechat);
        const std::optional<WinRect> host = lastPlacement(d.fake, d.hostWindow());
        QVERIFY(host);
        QCOMPARE(*host, expected);
    }

    void refusedAttaches()
    {
        Desk d;
        d.dock->enable(DockManager::Right, 0);
        DockHandler *wechat = d.dock->handlers().at(1);
        d.fake.minimizeWindow(d.wechat, true);
        QVERIFY(!d.dock->attachToWindowWithHandler(d.wechat, wechat, DockManager::Right, 0));
        d.fake.minimizeWindow(d.wechat, false);
        d.fake.setWindowVisible(d.wechat, false);
        QVERIFY(!d.dock->attachToWindowWithHandler(d.wechat, wechat, DockManager::Right, 0));
        d.fake.setWindowVisible(d.wechat, true);
        AppSettings::instance().setDockAppEnabled(QStringLiteral("wechat"), false);
        QVERIFY(!d.dock->attachToWindowWithHandler(d.wechat, wechat, DockManager::Right, 0));
        QVERIFY(!d.dock->attachToWindowWithHandler(d.wechat, nullptr, DockManager::Right, 0));
        QCOMPARE(d.attached->size(), 0);
        QCOMPARE(d.dock->targetWindow(), WindowId(0));
    }

    void followsTheTargetWhileItMoves()
    {
        Desk d;
        d.attachToWeChat();
        d.fake.moveWindow(d.wechat, {293, 200, 1107, 807});  // visual (300, 200, 1100, 800)
        d.fake.advance(1);
        QCOMPARE(lastPlacement(d.fake, d.hostWindow()), (std::optional<WinRect>(WinRect{1094, 200, 1094 + 385, 800})));
        QCOMPARE(lastPlacement(d.fake, d.barWindow())->top, 801);
        // The follow timer keeps placing for 250 ms after the last move, then stops.
        d.fake.clearJournal();
        d.fake.advance(400);
        QCOMPARE(d.fake.journalSlice(QStringList{QStringLiteral("SetWindowPos")}).size(), 0);
    }

    // The chat window is resized while the dock places its windows beside
    // it (right after the side panel was placed). A notification of that
    // may never reach the dock; the placement itself ends beside the window
    // as it finally stands. Looked at as soon as the placement is done,
    // before the desktop reports anything more.
    void placementEndsBesideATargetResizedMeanwhile_data()
    {
        QTest::addColumn<bool>("move");  // placed for a move of the window, else for a new panel width
        QTest::newRow("moved") << true;
        QTest::newRow("panel width changed") << false;
    }

    void placementEndsBesideATargetResizedMeanwhile()
    {
        QFETCH(bool, move);
        Desk d;
        d.attachToWeChat();
        d.fake.advance(1000);  // following has ended
        WinRect visual{100, 100, 900, 700};
        if (move) {
            d.fake.moveWindow(d.wechat, {293, 200, 1107, 807});
            visual = {300, 200, 1100, 800};
        }
        // Shrunk by 20 x 20 as the panel is placed, once.
        bool resized = false;
        const QString hostPrefix = hexId(d.hostWindow()) + QStringLiteral(", ");
        d.fake.onOperation(QStringLiteral("SetWindowPos"), [&](const JournalEntry &e) {
            if (resized || !e.args.startsWith(hostPrefix))
                return;
            resized = true;
            d.fake.moveWindow(d.wechat, {visual.left - 7, visual.top, visual.right - 13, visual.bottom - 13});
        });
        if (move)
            QVERIFY(d.fake.runUntil([&] { return resized; }, 100));
        else
            d.dock->setSidePanelWidth(400);
        QVERIFY(resized);
        d.fake.onOperation(QString(), {});
        const WinRect now{visual.left, visual.top, visual.right - 20, visual.bottom - 20};
        QCOMPARE(d.fake.windows().frameBounds(d.wechat), std::optional<WinRect>(now));
        const std::optional<WinRect> bar = lastPlacement(d.fake, d.barWindow());
        QVERIFY(bar);
        QCOMPARE(bar->left, now.left);
        QCOMPARE(bar->top, now.bottom + 1);
        QCOMPARE(bar->width(), now.width());
        const int panel = d.dock->sidePanelWidth();
        QCOMPARE(lastPlacement(d.fake, d.hostWindow()),
                 (std::optional<WinRect>(WinRect{now.right - 6, now.top, now.right - 6 + panel, now.bottom})));
    }

    // After the dock placed the bar, something else moves or resizes it: the
    // window manager placing it as it is mapped, or the bar sizing itself
    // from a width it heard of before that placement. The dock puts it back.
    void searchBarMovedOffItsPlaceIsPutBack_data()
    {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<int>("widen");
        QTest::newRow("moved") << QPoint(0, 40) << 0;
        QTest::newRow("resized") << QPoint() << 100;
    }

    void searchBarMovedOffItsPlaceIsPutBack()
    {
        QFETCH(QPoint, offset);
        QFETCH(int, widen);
        Desk d;
        d.attachToWeChat();
        d.fake.advance(1000);  // following has ended
        const std::optional<WinRect> placed = lastPlacement(d.fake, d.barWindow());
        QVERIFY(placed);
        DockSearchBar *bar = d.dock->searchBar();
        const QRect before = bar->geometry();
        d.fake.clearJournal();
        bar->setGeometry(before.translated(offset).adjusted(0, 0, widen, 0));
        QCoreApplication::sendPostedEvents();
        d.fake.advance(200);
        QCOMPARE(lastPlacement(d.fake, d.barWindow()), placed);
        QCOMPARE(bar->width(), placed->width());
        // Once: it stays where it was put.
        d.fake.clearJournal();
        d.fake.advance(1000);
        QCOMPARE(d.fake.journalSlice(QStringList{QStringLiteral("SetWindowPos")}).size(), 0);
    }

    // The bar goes with the manager (or when its window went): while it is
    // being destroyed (its children last) the manager has forgotten it
    // already, so nothing reaching the manager then (its event filter
    // included) takes the half-destroyed widget for a bar.
    void barBeingDestroyedIsNoLongerTheManagers()
    {
        Desk d;
        d.attachToWeChat();
        DockSearchBar *bar = d.dock->searchBar();
        QVERIFY(bar);
        auto *child = bar->findChild<QWidget *>();
        QVERIFY(child);
        DockManager *manager = d.dock.get();
        int seen = -1;
        connect(child, &QObject::destroyed, this, [&] { seen = manager->searchBar() ? 1 : 0; });
        d.dock.reset();
        QCOMPARE(seen, 0);
    }

    void foregroundStateMachine_data()
    {
        // Steps: "fg:<who>" brings a window to the front, "+<ms>" advances the clock,
        // "menu:on|off" opens or closes a menu of Notepad.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("state");  // foregroundState at the end
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("target");
        QTest::newRow("taskbar keeps the dock") << QStringList{"fg:taskbar", "+1000"} << 1 << true << "wechat";
        QTest::newRow("short visit to notepad")
            << QStringList{"fg:notepad", "+300", "fg:wechat", "+1000"} << 1 << true << "wechat";
        QTest::newRow("staying in notepad hides") << QStringList{"fg:notepad", "+600"} << 2 << false << "wechat";
        QTest::newRow("back after staying away")
            << QStringList{"fg:notepad", "+600", "fg:wechat", "+1"} << 1 << true << "wechat";
        QTest::newRow("an open menu holds the debounce")
            << QStringList{"menu:on", "fg:notepad", "+1600"} << 1 << true << "wechat";
        QTest::newRow("the menu closes")
            << QStringList{"menu:on", "fg:notepad", "+1600", "menu:off", "+600"} << 2 << false << "wechat";
        QTest::newRow("topmost overlay changes nothing") << QStringList{"fg:overlay", "+1000"} << 1 << true
                                                         << "wechat";
        QTest::newRow("another chat window switches") << QStringList{"fg:qq", "+1"} << 1 << true << "qq";
        QTest::newRow("own window counts as the dock") << QStringList{"fg:own", "+1000"} << 1 << true << "wechat";
    }

    void foregroundStateMachine()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, state);
        QFETCH(bool, shown);
        QFETCH(QString, target);
        Desk d;
        const desk::ChatClient qq = desk::addClient(d.fake, desk::Client::QQ, {1500, 100, 2300, 800});
        const WindowId overlay = d.fake.window()
                                     .cls(QStringLiteral("RecorderToolbar"))
                                     .title(QStringLiteral("录屏"))
                                     .process(QStringLiteral("C:/apps/recorder.exe"), 900)
                                     .exStyle(w32::WS_EX_TOPMOST)
                                     .rect({0, 0, 300, 40})
                                     .add();
        d.attachToWeChat();
        const QHash<QString, WindowId> windows{{"taskbar", d.taskbar}, {"notepad", d.notepad}, {"wechat", d.wechat},
                                               {"overlay", overlay},   {"qq", qq.window},      {"own", d.hostWindow()}};
        const ThreadId notepadThread = d.fake.windowState(d.notepad)->tid;
        for (const QString &step : steps) {
            if (step.startsWith(QLatin1String("fg:"))) {
                d.fake.setForeground(windows.value(step.mid(3)));
                d.fake.advance(0);
            } else if (step.startsWith(QLatin1Char('+'))) {
                d.fake.advance(step.mid(1).toInt());
            } else if (step == QLatin1String("menu:on")) {
                Windows::GuiThreadInfo info;
                info.flags = w32::GUI_INMENUMODE;
                d.fake.setGuiThreadInfo(notepadThread, info);
            } else if (step == QLatin1String("menu:off")) {
                d.fake.setGuiThreadInfo(notepadThread, Windows::GuiThreadInfo{});
            }
        }
        QCOMPARE(d.dock->foregroundState(), state);
        QCOMPARE(d.barShown(), shown);
        QCOMPARE(d.dock->isDockShown(), shown);
        QCOMPARE(d.dock->targetWindow(), windows.value(target));
        // Switching targets is no new attach.
        QCOMPARE(d.attached->size(), 1);
    }

    void searchBarAvoidsWindowsAboveTheTarget_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("width");
        QTest::newRow("overlapping window above") << "above" << 500 << 400;
        QTest::newRow("window below the target") << "below" << 100 << 800;
        QTest::newRow("tool window") << "tool" << 100 << 800;
        QTest::newRow("owned window") << "owned" << 100 << 800;
        QTest::newRow("cloaked window") << "cloaked" << 100 << 800;
    }

    void searchBarAvoidsWindowsAboveTheTarget()
    {
        QFETCH(QString, kind);
        QFETCH(int, left);
        QFETCH(int, width);
        Desk d;
        // Visual rectangle x 300..500 over the band below the target.
        auto b = d.fake.window()
                     .cls(QStringLiteral("Other"))
                     .title(QStringLiteral("其他程序"))
                     .process(QStringLiteral("C:/apps/other.exe"), 800)
                     .rect({293, 650, 507, 807});
        if (kind == QLatin1String("tool"))
            b.exStyle(w32::WS_EX_TOOLWINDOW);
        if (kind == QLatin1String("owned"))
            b.owner(d.notepad);
        if (kind == QLatin1String("cloaked"))
            b.cloaked(true);
        const WindowId other = b.add();
        if (kind == QLatin1String("below")) {
            d.fake.setForeground(other);
            d.fake.advance(1);
        }
        d.attachToWeChat();  // WeChat comes to the top
        if (kind != QLatin1String("below")) {
            // Brought above the target again without taking the foreground.
            QVERIFY(d.fake.control().setWindowPos(other, WindowId(w32::HWND_TOP), WinRect{}, w32::SWP_NOMOVE | w32::SWP_NOSIZE | w32::SWP_NOACTIVATE));
        }
        d.fake.moveWindow(d.wechat, {93, 100, 907, 707});  // the same place: a fresh placement
        d.dock->setSidePanelWidth(385);
        const std::optional<WinRect> bar = lastPlacement(d.fake, d.barWindow());
        QVERIFY(bar);
        QCOMPARE(bar->left, left);
        QCOMPARE(bar->width(), width);
    }

    void weChatConversationWindowIsTakenOnceVisible()
    {
        Desk d;
        d.attachToWeChat();
        const WindowId conversation = d.fake.window()
                                          .cls(QStringLiteral("StandaloneChat"))
                                          .title(QStringLiteral("张三"))
                                          .pid(500)
                                          .rect({950, 100, 1650, 700})
                                          .add();
        d.fake.setForeground(conversation);
        d.fake.advance(199);
        QCOMPARE(d.dock->targetWindow(), d.wechat);
        d.fake.advance(1);
        QCOMPARE(d.dock->targetWindow(), conversation);
        QCOMPARE(d.attached->size(), 2);
    }

    void healthCheckDocksWithoutTheForegroundHook()
    {
        Desk d;
        d.fake.setFault(Fault::WinEventHookFails);
        d.dock->enable(DockManager::Right, 0);
        d.fake.clearFault(Fault::WinEventHookFails);
        d.fake.setForeground(d.wechat);
        d.fake.advance(4999);
        QCOMPARE(d.attached->size(), 0);
        d.fake.advance(1);  // the health check starts the probe
        QTRY_COMPARE(d.attached->size(), 1);
        QCOMPARE(d.dock->targetWindow(), d.wechat);
    }

    void minimisedTargetHidesAndMinimisesTheHost()
    {
        Desk d(true);
        d.attachToWeChat();
        d.fake.minimizeWindow(d.wechat, true);
        d.fake.advance(1);
        QVERIFY(!d.barShown());
        QVERIFY(d.host.isMinimized() || d.fake.journal().contains(QStringLiteral("ShowWindow(%1, 6)").arg(hexId(d.hostWindow()))));
        // Restored: both come back.
        d.fake.minimizeWindow(d.wechat, false);
        d.fake.setForeground(d.wechat);
        d.fake.advance(10);
        QVERIFY(d.barShown());
        QCOMPARE(d.dock->foregroundState(), 1);
        QCOMPARE(d.dock->targetWindow(), d.wechat);
    }

    void briefHideComesBack()
    {
        Desk d;
        d.attachToWeChat();
        d.fake.setWindowVisible(d.wechat, false);
        d.fake.advance(1);
        QVERIFY(!d.barShown());
        d.fake.advance(100);
        d.fake.setWindowVisible(d.wechat, true);
        d.fake.setForeground(d.wechat);
        d.fake.advance(300);
        QVERIFY(d.barShown());
        QCOMPARE(d.dock->targetWindow(), d.wechat);
    }

    void closedTargetReattachesWithoutDetaching()
    {
        Desk d;
        d.attachToWeChat();
        d.fake.destroyWindow(d.wechat);
        d.fake.advance(1);
        QCOMPARE(d.dock->targetWindow(), WindowId(0));
        QVERIFY(!d.barShown());
        QCOMPARE(d.detached->size(), 0);
        // A new chat window in front within the re-attach time is taken.
        const desk::ChatClient qq = desk::addClient(d.fake, desk::Client::QQ);
        d.fake.setForeground(qq.window);
        d.fake.advance(1);
        QCOMPARE(d.dock->targetWindow(), qq.window);
        QCOMPARE(d.attached->size(), 2);
        QVERIFY(d.barShown());
    }

    void probeAttachesTheWindowInFront()
    {
        Desk d;
        d.fake.setForeground(d.wechat);
        d.fake.advance(1);
        d.dock->enable(DockManager::Right, 0);
        d.dock->validateTarget();  // starts the background probe
        QTRY_COMPARE(d.attached->size(), 1);
        QCOMPARE(d.dock->targetWindow(), d.wechat);
        // The loop ends once attached.
        d.fake.advance(3000);
        QCOMPARE(d.attached->size(), 1);
    }

    void probeOutlivingTheWindowManagerAttachesNothing()
    {
        // The probe tests the window alone: the controller and its window
        // manager may go while it runs; its answer then attaches nothing.
        Desk d;
        d.fake.setForeground(d.wechat);
        d.fake.advance(1);
        d.dock->enable(DockManager::Right, 0);
        d.dock->validateTarget();
        const QPointer<QThread> probe = d.dock->probeThread();
        QVERIFY(probe);
        d.controller.reset();
        QTRY_VERIFY(!probe || probe->isFinished());
        QCoreApplication::processEvents();  // the probe's answer, if it was posted
        // Neither the answer nor the re-attach loop attaches without the manager.
        d.fake.advance(3000);
        QCoreApplication::processEvents();
        QCOMPARE(d.attached->size(), 0);
        QCOMPARE(d.dock->targetWindow(), WindowId(0));
        QCOMPARE(d.dock->probeThread(), probe.data());
    }

    void disableRestoresTheHostAndSignalsOnce()
    {
        Desk d;
        d.attachToWeChat();
        d.dock->setRememberedGeometryProvider([] { return std::optional<QRect>(QRect(40, 60, 420, 700)); });
        d.dock->disable(true);
        QCOMPARE(d.detached->size(), 1);
        QCOMPARE(d.dock->targetWindow(), WindowId(0));
        QCOMPARE(d.dock->side(), DockManager::Off);
        QCOMPARE(d.host.geometry(), QRect(40, 60, 420, 700));
        QVERIFY(!d.barShown());
        // Without a target nothing is signalled.
        d.dock->disable(true);
        QCOMPARE(d.detached->size(), 1);
        // A foreground change after disabling does nothing.
        d.fake.setForeground(d.notepad);
        d.fake.setForeground(d.wechat);
        d.fake.advance(3000);
        QCOMPARE(d.attached->size(), 1);
    }

    void reloadSettingsWithUnknownSideDisables()
    {
        Desk d;
        d.attachToWeChat();
        AppSettings::instance().setDockSide(QStringLiteral("Left"));  // capital letter: no side
        AppSettings::instance().setDockSearchbarEnabled(false);
        d.dock->reloadSettings();
        QCOMPARE(d.detached->size(), 1);
        QVERIFY(!d.dock->isEnabled());
        AppSettings::instance().setDockSide(QStringLiteral("right"));
        AppSettings::instance().setDockSearchbarEnabled(true);
    }

    void sidePanelWidthIsClampedAndSaved()
    {
        Desk d;
        d.attachToWeChat();
        d.dock->setSidePanelWidth(50);
        QCOMPARE(d.dock->sidePanelWidth(), 100);
        QCOMPARE(AppSettings::instance().dockSidePanelWidthLogical(), 100);
        QCOMPARE(lastPlacement(d.fake, d.hostWindow())->width(), 100);
        d.dock->setSidePanelWidth(385);
        QCOMPARE(lastPlacement(d.fake, d.hostWindow())->width(), 385);
    }
};

TIVRA_TEST_MAIN(TestDockManager)
#include "tst_dockmanager.moc"
