// The fake desktop beyond sending: the journal comparison, fault switches,
// window events that follow scripted changes, hotkeys through the native event
// filter, the hook loop, the program's own Qt windows, the client fixtures,
// captures and file drags.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "platform/Errors.h"
#include "platform/Win32Constants.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <thread>
#include <QMimeData>

using namespace tivra::platform;
using namespace tivra::testing;
using tivra::platform::testing::Fault;
using tivra::platform::testing::FaultWhen;
using tivra::platform::testing::FakePlatform;
using tivra::platform::testing::JournalEntry;

Q_DECLARE_METATYPE(tivra::platform::testing::Fault)

namespace {

// A hook-loop client that swallows G, and on X replays a tagged G tap from
// inside the callback (the chord replay of the hotkey thread).
class LoopClient : public HookLoopClient
{
public:
    static constexpr quintptr Tag = 0x54495652;
    std::atomic<int> timers{0};
    std::atomic<WindowId> lastForeground{0};
    QStringList seen;  // loop thread only until the loop ended
    std::atomic<bool> startedFlag{false};

    void started() override
    {
        current().hooks().setKeyboardHook(true);
        current().hooks().setLoopTimer(500);
        startedFlag = true;
    }
    bool keyboard(const KeyHookEvent &event) override
    {
        const bool up = event.message == w32::WM_KEYUP;
        seen << QStringLiteral("%1%2%3%4")
                    .arg(up ? QStringLiteral("-") : QStringLiteral("+"))
                    .arg(QChar(static_cast<char16_t>(event.vk)))
                    .arg(event.extraInfo == Tag ? QStringLiteral("[replay]") : QString())
                    .arg((event.flags & 0x10) ? QStringLiteral("[injected]") : QString());
        if (event.extraInfo == Tag)
            return false;
        if (event.vk == 'X' && !up) {
            InputRecord down;
            down.key.vk = 'G';
            down.key.extraInfo = Tag;
            InputRecord release = down;
            release.key.flags = w32::KEYEVENTF_KEYUP;
            current().input().sendInput({down, release});
        }
        return event.vk == 'G';
    }
    void mouse(const MouseHookEvent &) override {}
    void foreground(WindowId window) override { lastForeground = window; }
    void wake() override {}
    void timer() override { ++timers; }
};

class LoopThread : public QThread
{
public:
    explicit LoopThread(HookLoopClient &client)
        : m_client(client)
    {
    }
    void run() override { current().hooks().runHookLoop(m_client); }

private:
    HookLoopClient &m_client;
};

class HotkeyFilter : public QAbstractNativeEventFilter
{
public:
    QList<int> ids;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (const std::optional<int> id = current().hotkeys().hotkeyId(eventType, message))
            ids << *id;
        return false;
    }
};

} // namespace

class TestFakeDesktop : public QObject
{
    Q_OBJECT

private slots:
    void journalComparison_data()
    {
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("firstDifference");  // 0: matches

        QTest::newRow("full lines") << QStringList{"t=0 SetForegroundWindow(0x100000) -> true", "t=200 [driver] Sleep(50)",
                                                   "t=250 SendInput(+Enter -Enter) -> 2/2"}
                                    << 0;
        QTest::newRow("results left out") << QStringList{"t=0 SetForegroundWindow(0x100000)", "t=200 [driver] Sleep(50)",
                                                         "t=250 SendInput(+Enter -Enter)"}
                                          << 0;
        QTest::newRow("times left out") << QStringList{"SetForegroundWindow(0x100000) -> true", "[driver] Sleep(50)",
                                                       "SendInput(+Enter -Enter)"}
                                        << 0;
        QTest::newRow("wrong time") << QStringList{"t=0 SetForegroundWindow(0x100000)", "t=200 [driver] Sleep(50)",
                                                   "t=280 SendInput(+Enter -Enter)"}
                                    << 3;
        QTest::newRow("wrong result") << QStringList{"t=0 SetForegroundWindow(0x100000) -> false"} << 1;
        QTest::newRow("thread kind missing") << QStringList{"t=0 SetForegroundWindow(0x100000)", "t=200 Sleep(50)"} << 2;
        QTest::newRow("one line short") << QStringList{"t=0 SetForegroundWindow(0x100000)", "t=200 [driver] Sleep(50)"}
                                        << 3;
        QTest::newRow("one line too many") << QStringList{"t=0 SetForegroundWindow(0x100000)", "t=200 [driver] Sleep(50)",
                                                          "t=250 SendInput(+Enter -Enter)", "t=250 Sleep(1)"}
                                           << 4;
    }
    void journalComparison()
    {
        QFETCH(QStringList, expected);
        QFETCH(int, firstDifference);
        const QList<JournalEntry> actual{
            {0, QStringLiteral("gui"), QStringLiteral("SetForegroundWindow"), QStringLiteral("0x100000"), QStringLiteral("true")},
            {200, QStringLiteral("driver"), QStringLiteral("Sleep"), QStringLiteral("50"), QString()},
            {250, QStringLiteral("gui"), QStringLiteral("SendInput"), QStringLiteral("+Enter -Enter"), QStringLiteral("2/2")},
        };
        QString report;
        QCOMPARE(tivra::platform::testing::matchJournal(actual, expected, &report), firstDifference == 0);
        if (firstDifference == 0)
            return;
        // Both timelines, the first difference marked in each.
        QVERIFY(report.contains(QStringLiteral("differs at line %1").arg(firstDifference)));
        const QStringList lines = report.split(QLatin1Char('\n'));
        const int expectedHeader = static_cast<int>(lines.indexOf(QStringLiteral("--- expected")));
        const int actualHeader = static_cast<int>(lines.indexOf(QStringLiteral("--- actual")));
        QVERIFY(expectedHeader > 0 && actualHeader > expectedHeader);
        QCOMPARE(actualHeader - expectedHeader - 1, expected.size());
        QCOMPARE(lines.size() - actualHeader - 1, actual.size());
        QVERIFY(firstDifference > actual.size() || lines.at(actualHeader + firstDifference).startsWith(QLatin1String(">>")));
        QVERIFY(firstDifference > expected.size() || lines.at(expectedHeader + firstDifference).startsWith(QLatin1String(">>")));
        QVERIFY(lines.last().contains(QLatin1String("t=250 SendInput(+Enter -Enter) -> 2/2")));
    }

    // Each fault is probed by one call at t=0, 100, 200 and 300.
    void faultSwitches_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("times");
        QTest::addColumn<qint64>("fromMs");
        QTest::addColumn<QString>("outcomes");

        constexpr qint64 always = std::numeric_limits<qint64>::min();
        QTest::newRow("clipboard busy twice") << Fault::ClipboardBusy << 2 << always << "fail fail ok ok";
        QTest::newRow("activation refused from t=200") << Fault::ActivationRefused << -1 << qint64(200) << "ok ok fail fail";
        QTest::newRow("attach refused once from t=100") << Fault::AttachRefused << 1 << qint64(100) << "ok fail ok ok";
        QTest::newRow("hotkey held elsewhere") << Fault::HotkeyRefused << 1 << always << "fail ok ok ok";
        QTest::newRow("keyboard hook") << Fault::KeyboardHookFails << 3 << always << "fail fail fail ok";
        QTest::newRow("winevent hook") << Fault::WinEventHookFails << -1 << qint64(300) << "ok ok ok fail";
        QTest::newRow("capture") << Fault::CaptureFails << 1 << always << "fail ok ok ok";
        QTest::newRow("gui thread info") << Fault::GuiThreadInfoUnreadable << 2 << qint64(100) << "ok fail fail ok";
        QTest::newRow("last input tick") << Fault::LastInputTickFails << -1 << always << "fail fail fail fail";
        QTest::newRow("screen metrics zero") << Fault::ScreenMetricsZero << 1 << always << "fail ok ok ok";
        QTest::newRow("cursor position") << Fault::CursorPosFails << 1 << qint64(200) << "ok ok fail ok";
        QTest::newRow("posted message") << Fault::PostMessageFails << 1 << always << "fail ok ok ok";
        QTest::newRow("file drop: alloc") << Fault::ClipboardAllocFails << 1 << always << "fail ok ok ok";
        QTest::newRow("file drop: set data") << Fault::ClipboardSetDataFails << 2 << always << "fail fail ok ok";
        QTest::newRow("file drop read back") << Fault::FileDropReadBackFalse << 1 << always << "fail ok ok ok";
        QTest::newRow("clipboard taken after our write") << Fault::ClipboardTakenAfterWrite << 1 << qint64(100)
                                                         << "ok fail ok ok";
        QTest::newRow("drag data") << Fault::DragDataFails << 1 << always << "fail ok ok ok";
    }
    void faultSwitches()
    {
        QFETCH(Fault, fault);
        QFETCH(int, times);
        QFETCH(qint64, fromMs);
        QFETCH(QString, outcomes);

        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient target = desk::addClient(fake, desk::Client::WeChat);
        fake.setFault(fault, 0, 0, FaultWhen{times, fromMs});
        Platform &p = current();
        int round = 0;
        auto probe = [&]() -> bool {
            ++round;
            switch (fault) {
            case Fault::ClipboardBusy:
                return p.clipboard().probeOpen().ok;
            case Fault::ActivationRefused:
                return p.control().setForegroundWindow(target.window);
            case Fault::AttachRefused:
                return p.control().attachThreadInput(1, 2, true);
            case Fault::HotkeyRefused:
                return p.hotkeys().registerHotKey(0, round, w32::MOD_CONTROL, 'A' + round).ok;
            case Fault::KeyboardHookFails:
                return p.hooks().setKeyboardHook(true).ok;
            case Fault::WinEventHookFails:
                return p.events().setWinEventHook(3, 3, 0, 0, 0, [](quint32, WindowId, qint32, qint32) {}) != 0;
            case Fault::CaptureFails:
                return !p.capture().captureWindow(target.window).image.isNull();
            case Fault::GuiThreadInfoUnreadable:
                return p.windows().guiThreadInfo(target.tid).has_value();
            case Fault::LastInputTickFails:
                return p.clock().lastInputTick().has_value();
            case Fault::ScreenMetricsZero:
                return p.windows().screenMetrics().primary.width() > 0;
            case Fault::CursorPosFails:
                return p.input().cursorPos().has_value();
            case Fault::PostMessageFails:
                return p.input().postMessage(target.window, w32::WM_MOUSEMOVE, 0, 0);
            case Fault::ClipboardAllocFails:
            case Fault::ClipboardSetDataFails:
                return p.clipboard().writeFileDrop(target.window, QStringLiteral("C:\\files\\a.pdf")).ok();
            case Fault::FileDropReadBackFalse:
                return p.clipboard().writeFileDrop(target.window, QStringLiteral("/tmp/a.pdf")).ok() && p.clipboard().hasFileDrop();
            case Fault::ClipboardTakenAfterWrite:
                QGuiApplication::clipboard()->setText(QStringLiteral("ours %1").arg(round));
                return QGuiApplication::clipboard()->text() == QStringLiteral("ours %1").arg(round);
            case Fault::DragDataFails: {
                FileDrag::DataKind kind;
                return p.drag().createData(QStringLiteral("/tmp/a.pdf"), &kind) != nullptr && kind == FileDrag::DataKind::Shell;
            }
            default:
                return false;
            }
        };
        QStringList seen;
        for (int i = 0; i < 4; ++i) {
            seen << (probe() ? QStringLiteral("ok") : QStringLiteral("fail"));
            fake.advance(100);
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), outcomes);
        QCOMPARE(fake.faultHits(fault), static_cast<int>(outcomes.count(QLatin1String("fail"))));
    }

    void fileDropWriteReportsTheFailingStage_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("stage");
        QTest::addColumn<quint32>("error");

        QTest::newRow("busy") << Fault::ClipboardBusy << int(Clipboard::DropStage::Open) << quint32(err::AccessDenied);
        QTest::newRow("alloc") << Fault::ClipboardAllocFails << int(Clipboard::DropStage::Alloc) << quint32(8);
        QTest::newRow("lock") << Fault::ClipboardLockFails << int(Clipboard::DropStage::Lock) << quint32(8);
        QTest::newRow("set data") << Fault::ClipboardSetDataFails << int(Clipboard::DropStage::SetData)
                                  << quint32(err::ClipboardNotOpen);
    }
    void fileDropWriteReportsTheFailingStage()
    {
        QFETCH(Fault, fault);
        QFETCH(int, stage);
        QFETCH(quint32, error);
        FakePlatform fake;
        ScopedPlatform use(fake);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        fake.setFault(fault, 0, 0, FaultWhen::once());
        const Clipboard::DropWrite write = current().clipboard().writeFileDrop(0, QStringLiteral("/tmp/report.pdf"));
        QCOMPARE(int(write.failedAt), stage);
        QCOMPARE(write.error, error);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));  // nothing written
        QVERIFY(current().clipboard().writeFileDrop(0, QStringLiteral("/tmp/report.pdf")).ok());
        QVERIFY(current().clipboard().hasFileDrop());
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile("/tmp/report.pdf")});
    }

    // Actions: destroy, move, minimize, restore, hide, show, cloak, front-other,
    // front-target@<t> (scheduled), foreground-own. Events are "t=<ms> <event>".
    void winEventsFollowTheDesktop_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("events");

        QTest::newRow("destroyed") << QStringList{"destroy"} << QStringList{"t=0 0x8001"};
        QTest::newRow("moved") << QStringList{"move"} << QStringList{"t=0 0x800b"};
        QTest::newRow("minimised and restored") << QStringList{"minimize", "restore"} << QStringList{"t=0 0x16", "t=0 0x17"};
        QTest::newRow("hidden and shown") << QStringList{"hide", "show"} << QStringList{"t=0 0x8003", "t=0 0x8002"};
        QTest::newRow("cloaked") << QStringList{"cloak"} << QStringList{"t=0 0x8017"};
        QTest::newRow("another window in front, then ours again at t=300")
            << QStringList{"front-other", "front-target@300"} << QStringList{"t=300 0x3"};
        QTest::newRow("destroyed at t=450") << QStringList{"destroy@450"} << QStringList{"t=450 0x8001"};
    }
    void winEventsFollowTheDesktop()
    {
        QFETCH(QStringList, actions);
        QFETCH(QStringList, events);

        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient other = desk::addClient(fake, desk::Client::Notepad, {0, 0, 500, 400});
        const desk::ChatClient target = desk::addClient(fake, desk::Client::WeCom);
        fake.setForeground(target.window);
        fake.advance(0);
        QStringList seen;
        const quintptr hook = current().events().setWinEventHook(
            w32::EVENT_SYSTEM_FOREGROUND, w32::EVENT_OBJECT_UNCLOAKED, 0, target.tid,
            w32::WINEVENT_OUTOFCONTEXT | w32::WINEVENT_SKIPOWNPROCESS, [&](quint32 event, WindowId w, qint32, qint32) {
                QCOMPARE(w, target.window);
                seen << QStringLiteral("t=%1 0x%2").arg(fake.now()).arg(event, 0, 16);
            });
        QVERIFY(hook != 0);
        Platform &p = current();
        for (const QString &action : actions) {
            if (action == QLatin1String("destroy"))
                fake.destroyWindow(target.window);
            else if (action == QLatin1String("move"))
                p.control().setWindowPos(target.window, 0, {50, 60, 900, 700}, w32::SWP_NOZORDER | w32::SWP_NOACTIVATE);
            else if (action == QLatin1String("minimize"))
                p.control().showWindow(target.window, w32::SW_MINIMIZE);
            else if (action == QLatin1String("restore"))
                p.control().showWindow(target.window, w32::SW_RESTORE);
            else if (action == QLatin1String("hide"))
                p.control().showWindow(target.window, w32::SW_HIDE);
            else if (action == QLatin1String("show"))
                p.control().showWindow(target.window, w32::SW_SHOW);
            else if (action == QLatin1String("cloak"))
                fake.setCloaked(target.window, true);
            else if (action == QLatin1String("front-other"))
                fake.setForeground(other.window);
            else if (action.startsWith(QLatin1String("front-target@")))
                fake.at(action.section(QLatin1Char('@'), 1).toLongLong(), [&] { fake.setForeground(target.window); });
            else if (action.startsWith(QLatin1String("destroy@")))
                fake.at(action.section(QLatin1Char('@'), 1).toLongLong(), [&] { fake.destroyWindow(target.window); });
        }
        // Posted, never delivered inside the call that caused them.
        QVERIFY(seen.isEmpty());
        QVERIFY(fake.runUntilIdle(5000));
        QCOMPARE(seen, events);

        // After unhooking, nothing more arrives.
        QVERIFY(p.events().unhookWinEvent(hook));
        fake.setForeground(other.window);
        fake.setForeground(target.window);
        fake.raiseWinEvent(w32::EVENT_OBJECT_LOCATIONCHANGE, target.window);
        QVERIFY(fake.runUntilIdle(5000));
        QCOMPARE(seen, events);
    }

    void winEventsSkipTheOwnProcessWhenAsked()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const WindowId own = desk::addOwnWindow(fake, QStringLiteral("Tivra"));
        const desk::ChatClient client = desk::addClient(fake, desk::Client::QQ);
        QList<WindowId> skipping, all;
        current().events().setWinEventHook(3, 3, 0, 0, w32::WINEVENT_SKIPOWNPROCESS,
                                           [&](quint32, WindowId w, qint32, qint32) { skipping << w; });
        current().events().setWinEventHook(3, 3, 0, 0, 0, [&](quint32, WindowId w, qint32, qint32) { all << w; });
        QVERIFY(current().control().setForegroundWindow(own));
        QVERIFY(current().control().setForegroundWindow(client.window));
        fake.advance(0);
        QCOMPARE(skipping, QList<WindowId>{client.window});
        QCOMPARE(all, (QList<WindowId>{own, client.window}));
    }

    void activationPolicy_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<QString>("setup");  // "", "attach", "allow", "own-front"
        QTest::addColumn<bool>("activated");

        using P = FakePlatform::ActivationPolicy;
        QTest::newRow("always") << int(P::Always) << "" << true;
        QTest::newRow("never") << int(P::Never) << "attach" << false;
        QTest::newRow("rules: another program in front") << int(P::ForegroundRules) << "" << false;
        QTest::newRow("rules: attached to the foreground thread") << int(P::ForegroundRules) << "attach" << true;
        QTest::newRow("rules: allowed") << int(P::ForegroundRules) << "allow" << true;
        QTest::newRow("rules: our window in front") << int(P::ForegroundRules) << "own-front" << true;
    }
    void activationPolicy()
    {
        QFETCH(int, policy);
        QFETCH(QString, setup);
        QFETCH(bool, activated);
        FakePlatform fake;
        ScopedPlatform use(fake);
        const WindowId own = desk::addOwnWindow(fake, QStringLiteral("Tivra"));
        const desk::ChatClient other = desk::addClient(fake, desk::Client::Chrome);
        const desk::ChatClient target = desk::addClient(fake, desk::Client::Telegram);
        fake.setForeground(setup == QLatin1String("own-front") ? own : other.window);
        fake.setActivationPolicy(static_cast<FakePlatform::ActivationPolicy>(policy));
        Platform &p = current();
        const ThreadId self = p.system().currentThreadId();
        if (setup == QLatin1String("attach"))
            QVERIFY(p.control().attachThreadInput(self, other.tid, true));
        if (setup == QLatin1String("allow"))
            p.control().allowSetForegroundWindow(target.pid);
        QCOMPARE(p.control().setForegroundWindow(target.window), activated);
        QCOMPARE(p.windows().foregroundWindow() == target.window, activated);
        QCOMPARE(fake.isAttached(other.tid, self), setup == QLatin1String("attach"));
    }

    void hotkeysGoThroughTheNativeEventFilter()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        HotkeyFilter filter;
        QCoreApplication::instance()->installNativeEventFilter(&filter);
        Hotkeys &hotkeys = current().hotkeys();
        fake.holdHotkeyElsewhere(w32::MOD_ALT, 'Q');
        QCOMPARE(hotkeys.registerHotKey(0x100, 0xBEEF, w32::MOD_ALT | w32::MOD_NOREPEAT, 'Q').error,
                 err::HotkeyAlreadyRegistered);
        QVERIFY(hotkeys.registerHotKey(0x100, 0xBEEF, w32::MOD_CONTROL | w32::MOD_ALT | w32::MOD_NOREPEAT, 'S').ok);
        QVERIFY(hotkeys.registerHotKey(0x100, 1, w32::MOD_SHIFT, w32::VK_F1).ok);
        // The same combination again, even under another id: refused as on Windows.
        QCOMPARE(hotkeys.registerHotKey(0x100, 2, w32::MOD_CONTROL | w32::MOD_ALT, 'S').error, err::HotkeyAlreadyRegistered);
        QVERIFY(fake.pressHotkey(w32::MOD_CONTROL | w32::MOD_ALT, 'S'));
        QVERIFY(fake.pressHotkey(w32::MOD_SHIFT, w32::VK_F1));
        QVERIFY(!fake.pressHotkey(w32::MOD_ALT, 'Q'));
        QCOMPARE(filter.ids, (QList<int>{0xBEEF, 1}));
        QVERIFY(hotkeys.unregisterHotKey(0x100, 0xBEEF));
        QVERIFY(!fake.pressHotkey(w32::MOD_CONTROL | w32::MOD_ALT, 'S'));
        QCOMPARE(filter.ids.size(), 2);
        QCoreApplication::instance()->removeNativeEventFilter(&filter);
    }

    void hookLoopSeesKeysInOrderAndSwallows()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient target = desk::addClient(fake, desk::Client::WeChat);
        fake.setForeground(target.window);
        LoopClient client;
        LoopThread thread(client);
        thread.start();
        QTRY_VERIFY(client.startedFlag.load());
        QVERIFY(fake.isKeyboardHookInstalled());

        using V = FakePlatform::HookVerdict;
        QCOMPARE(fake.typeKey('G', true), V::Swallowed);
        QCOMPARE(fake.typeKey('G', false), V::Swallowed);
        QCOMPARE(fake.typeKey('A', true), V::Passed);
        QCOMPARE(fake.typeKey('A', false), V::Passed);
        // X passes; the G replayed from inside its callback arrives after it.
        QCOMPARE(fake.typeKey('X', true), V::Passed);
        QCOMPARE(fake.typeKey('X', false), V::Passed);
        // The program's own input passes the hook, marked injected, then reaches the window.
        QCOMPARE(current().input().sendInput(desk::keyTap(w32::VK_RETURN)).inserted, 2u);
        QTRY_COMPARE(target.chat->messageTexts(), QStringList{"text:axg"});

        // The loop timer runs on the virtual clock.
        fake.advance(1500);
        QTRY_COMPARE(client.timers.load(), 3);
        const desk::ChatClient other = desk::addClient(fake, desk::Client::Chrome);
        fake.setForeground(other.window);
        QTRY_COMPARE(client.lastForeground.load(), other.window);

        current().hooks().quit();
        QVERIFY(thread.wait(5000));
        QVERIFY(!fake.isHookLoopRunning());
        QCOMPARE(fake.typeKey('G', true), V::NotHooked);
        QCOMPARE(client.seen, (QStringList{"+G", "-G", "+A", "-A", "+X", "+G[replay][injected]",
                                           "-G[replay][injected]", "-X", "+\r[injected]", "-\r[injected]"}));
    }

    void ownQtWindowsAreAnsweredAsOwn()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient client = desk::addClient(fake, desk::Client::Weixin);
        QWindow window;
        window.setTitle(QStringLiteral("Tivra"));
        window.setGeometry(40, 50, 300, 200);
        window.show();
        const WindowId own = window.winId();
        Windows &w = current().windows();
        QVERIFY(w.isWindow(own));
        QVERIFY(w.topLevelWindows().contains(own));
        QVERIFY(w.topLevelWindows().contains(client.window));
        QCOMPARE(w.className(own, 256), QStringLiteral("Qt6QWindowIcon"));
        QCOMPARE(w.windowText(own, 256), QStringLiteral("Tivra"));
        QCOMPARE(w.threadProcess(own).pid, current().system().currentProcessId());
        QCOMPARE(w.threadProcess(own).tid, current().system().currentThreadId());
        QVERIFY(w.isVisible(own));
        QCOMPARE(w.clientRect(own), std::optional<WinRect>(WinRect{0, 0, 300, 200}));
        // Styles set on our own windows are kept.
        const quint32 ex = w.windowLong(own, w32::GWL_EXSTYLE);
        QCOMPARE(current().control().setWindowLong(own, w32::GWL_EXSTYLE, ex | w32::WS_EX_NOACTIVATE), ex);
        QVERIFY(w.windowLong(own, w32::GWL_EXSTYLE) & w32::WS_EX_NOACTIVATE);
        QVERIFY(current().control().setForegroundWindow(own));
        QCOMPARE(w.topLevelWindows().value(0), own);
        window.hide();
        QVERIFY(!w.isVisible(own));
        // Other threads cannot read Qt's windows: there the handle is unknown.
        bool seenElsewhere = true;
        std::thread([&] { seenElsewhere = current().windows().isWindow(own); }).join();
        QVERIFY(!seenElsewhere);
    }

    void clientFixtures_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<bool>("renderWidget");

        QTest::newRow("WeChat") << int(desk::Client::WeChat) << "WeChat.exe" << "WeChatMainWndForPC" << false;
        QTest::newRow("Weixin") << int(desk::Client::Weixin) << "Weixin.exe" << "Qt51514QWindowIcon" << false;
        QTest::newRow("QQ") << int(desk::Client::QQ) << "QQ.exe" << "Chrome_WidgetWin_1" << true;
        QTest::newRow("WeCom") << int(desk::Client::WeCom) << "WXWork.exe" << "WeWorkWindow" << false;
        QTest::newRow("DingTalk") << int(desk::Client::DingTalk) << "DingTalk.exe" << "Qt51511QWindowIcon" << false;
        QTest::newRow("Telegram") << int(desk::Client::Telegram) << "Telegram.exe" << "Qt51517QWindowIcon" << false;
        QTest::newRow("WhatsApp desktop") << int(desk::Client::WhatsAppDesktop) << "ApplicationFrameHost.exe"
                                          << "ApplicationFrameWindow" << false;
        QTest::newRow("WhatsApp web") << int(desk::Client::WhatsAppWeb) << "chrome.exe" << "Chrome_WidgetWin_1" << true;
        QTest::newRow("Qianniu") << int(desk::Client::Qianniu) << "AliWorkbench.exe" << "Qt5QWindowIcon" << false;
        QTest::newRow("Pinduoduo") << int(desk::Client::Pinduoduo) << "PddWorkbench.exe" << "g_wszPDDWindowClass" << false;
        QTest::newRow("Feige") << int(desk::Client::Feige) << "doudian.exe" << "Chrome_WidgetWin_1" << true;
        QTest::newRow("Chrome") << int(desk::Client::Chrome) << "chrome.exe" << "Chrome_WidgetWin_1" << true;
    }
    void clientFixtures()
    {
        QFETCH(int, client);
        QFETCH(QString, exe);
        QFETCH(QString, cls);
        QFETCH(bool, renderWidget);
        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient c = desk::addClient(fake, static_cast<desk::Client>(client));
        Platform &p = current();
        const Windows::Snapshot s = p.windows().snapshot(c.window);
        QVERIFY(s.valid && s.visible && !s.iconic && s.owner == 0);
        QCOMPARE(s.cls, cls);
        QVERIFY(s.style & w32::WS_CAPTION);
        QVERIFY(s.style & w32::WS_THICKFRAME);
        QVERIFY(!(s.exStyle & w32::WS_EX_TOOLWINDOW));
        QCOMPARE(p.system().processImage(s.tp.pid, System::ImageQuery::ModuleBaseName, 260).text, exe);
        QVERIFY(s.tp.tid != p.system().currentThreadId());
        QCOMPARE(p.windows().related(c.input, Windows::Relation::Root), c.window);
        QCOMPARE(c.input != c.window, renderWidget);
        if (renderWidget) {
            QCOMPARE(p.windows().className(c.input, 256), QStringLiteral("Chrome_RenderWidgetHostHWND"));
            QVERIFY(p.windows().descendants(c.window).contains(c.input));
            // The web contents fill the client area: a point there hits them.
            const QPoint mid = *p.windows().clientToScreen(c.window, {100, 100});
            QCOMPARE(p.windows().windowFromPoint(mid), c.input);
        }
        QCOMPARE(p.windows().frameBounds(c.window)->width(), s.rect->width() - 14);
    }

    void captureHasTheWindowSize()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient c = desk::addClient(fake, desk::Client::QQ, {10, 20, 610, 420});
        Capture::Result r = current().capture().captureWindow(c.window);
        QCOMPARE(r.image.size(), QSize(600, 400));
        QCOMPARE(r.image.format(), QImage::Format_ARGB32);
        QVERIFY(!r.printWindowFailed);
        QImage scripted(600, 400, QImage::Format_RGB32);
        scripted.fill(Qt::green);
        fake.setCaptureImage(c.window, scripted);
        fake.setFault(Fault::CaptureNeedsBitBlt, 0, 0, FaultWhen::once());
        r = current().capture().captureWindow(c.window);
        QVERIFY(r.printWindowFailed);
        QCOMPARE(r.image.pixelColor(300, 200), QColor(Qt::green));
        fake.destroyWindow(c.window);
        r = current().capture().captureWindow(c.window);
        QVERIFY(r.image.isNull());
        QCOMPARE(r.error, err::InvalidWindowHandle);
    }

    void fileDragDropsOnTheWindowUnderTheCursor_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<quint32>("effect");
        QTest::addColumn<QStringList>("messages");

        QTest::newRow("dropped and sent") << false << false << quint32(w32::DROPEFFECT_COPY)
                                          << QStringList{"file:report.pdf"};
        QTest::newRow("drop target refuses") << false << true << quint32(0) << QStringList{};
        QTest::newRow("cancelled") << true << false << quint32(0) << QStringList{};
    }
    void fileDragDropsOnTheWindowUnderTheCursor()
    {
        QFETCH(bool, cancel);
        QFETCH(bool, refuse);
        QFETCH(quint32, effect);
        QFETCH(QStringList, messages);
        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient c = desk::addClient(fake, desk::Client::Feige, {100, 100, 1100, 800});
        fake.setForeground(c.window);
        if (refuse)
            fake.setFault(Fault::DropRefused, 0, 0, FaultWhen::once());
        FileDrag::DataKind kind;
        std::unique_ptr<FileDrag::Data> data = current().drag().createData(QStringLiteral("/tmp/report.pdf"), &kind);
        QVERIFY(data);
        FileDrag::Control control;
        // The driver thread: moves the cursor over the chat input, waits, drops.
        QThread driver;
        driver.setObjectName(QStringLiteral("driver"));
        QObject mover;
        mover.moveToThread(&driver);
        driver.start();
        // The driver acts once the drag has begun: the drag loop turns this
        // thread's events, and the first of them hands the driver its work.
        QTimer::singleShot(0, [&] {
            QMetaObject::invokeMethod(&mover, [&] {
                current().input().setCursorPos({600, 600});
                current().clock().sleepMs(80);
                if (cancel)
                    control.cancelRequested = true;
                else
                    control.dropRequested = true;
            });
        });
        QCOMPARE(current().drag().doDragDrop(*data, control, w32::DROPEFFECT_COPY | w32::DROPEFFECT_LINK), effect);
        driver.quit();
        driver.wait();
        // The driver's sleep moved time on.
        QCOMPARE(fake.now(), qint64(80));
        QCOMPARE(fake.journalSlice({"Sleep"}).value(0).thread, QStringLiteral("driver"));
        current().input().sendInput(desk::keyTap(w32::VK_RETURN));
        QCOMPARE(c.chat->messageTexts(), messages);
    }

    // setup: "" | "stale" (the task holds an old command) | "missing tool" | "not starting" | "exit 5"
    void logonTaskTool_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("op");  // "create", "query", "query xml", "remove"
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");  // contained in stdout

        QTest::newRow("create, then the definition holds the command")
            << "" << "create" << true << 0 << "<Command>\"C:/t/tivra.exe\" --autostart</Command>";
        QTest::newRow("query of an absent task") << "" << "query" << true << 1 << "";
        QTest::newRow("stale definition") << "stale" << "query xml" << true << 0 << "<Command>\"C:/old/tivra.exe\" --autostart</Command>";
        QTest::newRow("deleting an absent task") << "" << "remove" << true << 1 << "";
        QTest::newRow("tool missing") << "missing tool" << "create" << false << -1 << "";
        QTest::newRow("tool does not start") << "not starting" << "query" << false << -1 << "";
        QTest::newRow("tool exits non-zero") << "exit 5" << "create" << true << 5 << "";
    }
    void logonTaskTool()
    {
        QFETCH(QString, setup);
        QFETCH(QString, op);
        QFETCH(bool, started);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        FakePlatform fake;
        ScopedPlatform use(fake);
        const QString name = QStringLiteral("Tivra_AutoStart");
        const QString command = QStringLiteral("\"C:/t/tivra.exe\" --autostart");
        if (setup == QLatin1String("stale"))
            fake.setLogonTask(name, QStringLiteral("\"C:/old/tivra.exe\" --autostart"));
        if (setup == QLatin1String("missing tool"))
            fake.setLogonToolPath(QString());
        if (setup == QLatin1String("not starting"))
            fake.setFault(Fault::LogonTaskNotStarting, 0, 0, FaultWhen::once());
        if (setup == QLatin1String("exit 5"))
            fake.setFault(Fault::LogonTaskFails, 0, 5, FaultWhen::once());
        LogonTask &tool = current().logon();
        LogonTask::Run run;
        if (op == QLatin1String("create")) {
            run = tool.createOnLogon(name, command, QStringLiteral("0000:15"), QStringLiteral("HIGHEST"));
            if (run.started && run.exitCode == 0)
                run = tool.query(name, true);
        } else if (op == QLatin1String("remove")) {
            run = tool.remove(name);
        } else {
            run = tool.query(name, op.endsWith(QLatin1String("xml")));
        }
        QCOMPARE(run.started, started);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.stdOut.contains(output), qPrintable(run.stdOut));
        QVERIFY(!fake.journalSlice({"Schtasks"}).isEmpty() || setup == QLatin1String("missing tool"));
    }

    void segmentationAndSessionEnd()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        Text &text = current().text();
        QVERIFY(text.ensureComApartment().ok);
        QCOMPARE(text.segmentWords(QStringLiteral("退款 refund, 2 天"), QStringLiteral("zh-CN")),
                 std::optional<QStringList>(QStringList{"退款", "refund", "2", "天"}));
        fake.setSegmentation(QStringLiteral("我要退款"), QStringLiteral("zh-CN"), {"我", "要", "退款"});
        QCOMPARE(text.segmentWords(QStringLiteral("我要退款"), QStringLiteral("zh-CN")),
                 std::optional<QStringList>(QStringList{"我", "要", "退款"}));
        fake.setSegmenterFailing(QStringLiteral("zh-CN"));
        QVERIFY(!text.segmentWords(QStringLiteral("我要退款"), QStringLiteral("zh-CN")));
        QVERIFY(text.segmentWords(QStringLiteral("我要退款"), QStringLiteral("en-US")));

        int ended = 0;
        QVERIFY(!fake.fakeSystem().endSession());
        current().system().onSessionEnd([&] { ++ended; });
        QVERIFY(fake.fakeSystem().endSession());
        QCOMPARE(ended, 1);
    }
};

TIVRA_TEST_MAIN_GUI(TestFakeDesktop)
#include "tst_fakedesktop.moc"
