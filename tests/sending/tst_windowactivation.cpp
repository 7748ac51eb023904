// Foreground tracking and activation of WindowManager on the fake desktop:
// the poll's recent windows, the last external window, and the blocking and
// timer-driven activation with their three attempts, waits and verification,
// all on the virtual clock.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

#include <QRegularExpression>
#include <QSignalSpy>

using namespace tivra::platform;
using namespace tivra::platform::testing;
using namespace tivra::platform::w32;
namespace desk = tivra::testing::desk;

namespace {

QString hexId(WindowId w)
{
    return QStringLiteral("0x") + QString::number(w, 16);
}

// The expected lines with "W" standing for the window's handle.
QStringList withHandle(const QStringList &lines, WindowId w)
{
    QStringList out;
    for (QString line : lines)
        out << line.replace(QLatin1String("(W"), QLatin1String("(") + hexId(w));
    return out;
}

const QStringList kActivationOps{QStringLiteral("SetForegroundWindow"), QStringLiteral("ShowWindow"),
                                 QStringLiteral("Sleep")};

} // namespace

class TestWindowActivation : public QObject
{
    Q_OBJECT

    // A desktop with this program's window in front and a chat client behind.
    struct Desk
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        desk::ChatClient chat = desk::addClient(fake, desk::Client::WeCom);
        WindowId own = desk::addOwnWindow(fake, QStringLiteral("Tivra"));
        Desk() { fake.setForeground(own); }
    };

private slots:
    void pollKeepsRecentForegroundWindows()
    {
        Desk d;
        WindowManager manager;
        QSignalSpy changed(&manager, &WindowManager::activeWindowChanged);
        QCOMPARE(manager.recentWindows(), QList<WindowId>{d.own});

        const WindowId shell = desk::addDesktopShell(d.fake);
        const WindowId tray = d.fake.window().cls(QStringLiteral("Shell_TrayWnd")).add();
        const WindowId workerW = d.fake.window().cls(QStringLiteral("WorkerW")).add();
        const WindowId dwm = d.fake.window().cls(QStringLiteral("DummyDWMListenerWindow")).add();
        for (WindowId w : {d.chat.window, d.own, shell, tray, workerW, dwm, d.chat.window, d.own}) {
            d.fake.setForeground(w);
            d.fake.advance(WindowManager::kPollIntervalMs);
        }
        // One entry per window, newest first; the shell never enters.
        QCOMPARE(manager.recentWindows(), (QList<WindowId>{d.own, d.chat.window}));
        QCOMPARE(changed.size(), 4);
        QCOMPARE(changed.at(0).at(0).value<quintptr>(), d.chat.window);
        QCOMPARE(changed.at(0).at(1).toString(), QStringLiteral("WeWorkWindow"));
        QCOMPARE(changed.at(0).at(2).toString(), QStringLiteral("企业微信"));

        // An unchanged foreground raises nothing.
        d.fake.advance(5 * WindowManager::kPollIntervalMs);
        QCOMPARE(changed.size(), 4);

        // The eleventh distinct window pushes out the oldest.
        QList<WindowId> added;
        for (int i = 0; i < 10; ++i) {
            added.prepend(d.fake.window().cls(QStringLiteral("Editor%1").arg(i)).add());
            d.fake.setForeground(added.first());
            d.fake.advance(WindowManager::kPollIntervalMs);
        }
        QCOMPARE(manager.recentWindows(), added);
    }

    void lastTargetIsTheRecentExternalWindow()
    {
        Desk d;
        WindowManager manager;
        const desk::ChatClient notepad = desk::addClient(d.fake, desk::Client::Notepad);
        for (WindowId w : {d.chat.window, notepad.window, d.own}) {
            d.fake.setForeground(w);
            d.fake.advance(WindowManager::kPollIntervalMs);
        }
        // Own window in front: the newest window of another process.
        QCOMPARE(manager.getLastTargetWindow(), notepad.window);
        QCOMPARE(manager.getLastTargetWindowInfo().processName, QStringLiteral("notepad.exe"));

        // Minimised and destroyed entries are passed over.
        d.fake.minimizeWindow(notepad.window, true);
        QCOMPARE(manager.getLastTargetWindow(), d.chat.window);
        d.fake.destroyWindow(notepad.window);
        QCOMPARE(manager.getLastTargetWindow(), d.chat.window);

        // With every recent window gone the last target stands while it exists.
        d.fake.minimizeWindow(d.chat.window, true);
        QCOMPARE(manager.getLastTargetWindow(), d.chat.window);
        d.fake.destroyWindow(d.chat.window);
        QCOMPARE(manager.getLastTargetWindow(), d.chat.window);  // stale: callers check
        QVERIFY(!manager.getLastTargetWindowInfo().valid);
    }

    // The agent worked in chat A, then was in chat B for a moment only (a
    // quick look, a click through) and turned to the program: the last
    // target is B, however short the stay and wherever it falls between two
    // turns of the manager's timer, at once and after the timer's next turn.
    // The desktop's own notices of each change tell it; nothing samples.
    void lastTargetIsTheChatOfABriefStay_data()
    {
        QTest::addColumn<int>("offBeatMs");  // from a turn of the timer to the move into B
        QTest::addColumn<int>("stayMs");
        QTest::newRow("a glance of 10 ms") << 100 << 10;
        QTest::newRow("100 ms") << 0 << 100;
        QTest::newRow("200 ms") << 130 << 200;
        QTest::newRow("300 ms, across a turn of the timer") << 350 << 300;
        QTest::newRow("490 ms") << 5 << 490;
        QTest::newRow("600 ms") << 0 << 600;
        QTest::newRow("2 s") << 250 << 2000;
    }
    void lastTargetIsTheChatOfABriefStay()
    {
        QFETCH(int, offBeatMs);
        QFETCH(int, stayMs);
        Desk d;
        const WindowId chatB = desk::addClient(d.fake, desk::Client::Telegram).window;
        WindowManager manager;
        d.fake.setForeground(d.chat.window);
        d.fake.advance(2 * WindowManager::kPollIntervalMs + offBeatMs);
        d.fake.setForeground(chatB);
        d.fake.advance(stayMs);
        d.fake.setForeground(d.own);
        QCOMPARE(manager.getLastTargetWindow(), chatB);
        d.fake.advance(WindowManager::kPollIntervalMs);
        QCOMPARE(manager.getLastTargetWindow(), chatB);
        QCOMPARE(manager.recentWindows().mid(0, 3), (QList<WindowId>{d.own, chatB, d.chat.window}));
    }

    void zOrderBelowTheForegroundSuppliesATarget()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const WindowId behind = desk::addClient(fake, desk::Client::Notepad).window;
        const WindowId minimised = desk::addClient(fake, desk::Client::Telegram).window;
        fake.minimizeWindow(minimised, true);
        desk::addDesktopShell(fake);
        const WindowId ownBelow = desk::addOwnWindow(fake, QStringLiteral("Tivra tip"));
        const WindowId own = desk::addOwnWindow(fake, QStringLiteral("Tivra"));
        fake.setForeground(own);
        WindowManager manager;
        // Below the foreground: an own window, the shell, a minimised one, then Notepad.
        QCOMPARE(fake.zOrder().value(1), ownBelow);
        QCOMPARE(manager.getLastTargetWindow(), behind);

        FakePlatform empty;
        ScopedPlatform useEmpty(empty);
        const WindowId alone = desk::addOwnWindow(empty, QStringLiteral("Tivra"));
        empty.setForeground(alone);
        WindowManager lonely;
        QCOMPARE(lonely.getLastTargetWindow(), WindowId(0));
    }

    void foregroundTests()
    {
        Desk d;
        WindowManager manager;
        QVERIFY(manager.isOwnProcessWindow(d.own));
        QVERIFY(!manager.isOwnProcessWindow(d.chat.window));
        QVERIFY(!manager.isOwnProcessWindow(0));
        QVERIFY(manager.isWindowForeground(d.own));
        QVERIFY(!manager.isWindowForeground(d.chat.window));
        d.fake.setForeground(d.chat.window);
        // A child counts through its root.
        const WindowId child = d.fake.window().cls(QStringLiteral("Edit")).parent(d.chat.window).style(WS_CHILD | WS_VISIBLE).add();
        QVERIFY(manager.isWindowForeground(child));
        QVERIFY(WindowManager::isForegroundInWindowTree(d.chat.window));
        QVERIFY(!WindowManager::isForegroundInWindowTree(d.own));
        QVERIFY(!WindowManager::isForegroundInWindowTree(0));
        QVERIFY(!manager.isWindowForeground(0));
    }

    void alreadyInFrontActivatesNothing()
    {
        Desk d;
        WindowManager manager;
        const WindowId child = d.fake.window().cls(QStringLiteral("Edit")).parent(d.chat.window).style(WS_CHILD | WS_VISIBLE).add();
        d.fake.setForeground(d.chat.window);
        d.fake.clearJournal();
        QVERIFY(manager.bringWindowToForeground(d.chat.window));
        QVERIFY(manager.bringWindowToForeground(child));
        QVERIFY(d.fake.journalSlice(QStringList{"SetForegroundWindow", "ShowWindow", "AllowSetForegroundWindow",
                                                "BringWindowToTop", "Sleep"})
                    .isEmpty());
        QVERIFY(!manager.bringWindowToForeground(0));
        d.fake.destroyWindow(child);
        QVERIFY(!manager.bringWindowToForeground(child));
    }

    void blockingActivation_data()
    {
        QTest::addColumn<bool>("refuseAlways");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("timeline");
        QTest::newRow("in front at the first attempt")
            << false << 0 << false << false << true << QStringList{"t=0 SetForegroundWindow(W) -> true"};
        QTest::newRow("refused twice: 120 then 160 ms")
            << false << 2 << false << false << true
            << QStringList{"t=0 SetForegroundWindow(W) -> false", "t=0 Sleep(120)", "t=120 SetForegroundWindow(W) -> false",
                           "t=120 Sleep(160)", "t=280 SetForegroundWindow(W) -> true"};
        QTest::newRow("never: three attempts, then false")
            << true << 0 << false << false << false
            << QStringList{"t=0 SetForegroundWindow(W)", "t=0 Sleep(120)", "t=120 SetForegroundWindow(W)",
                           "t=120 Sleep(160)", "t=280 SetForegroundWindow(W)", "t=280 Sleep(160)"};
        QTest::newRow("minimised: restored, 200 ms wait")
            << true << 0 << true << false << false
            << QStringList{"t=0 ShowWindow(W, 9)", "t=0 SetForegroundWindow(W)", "t=0 Sleep(200)",
                           "t=200 SetForegroundWindow(W)", "t=200 Sleep(160)", "t=360 SetForegroundWindow(W)",
                           "t=360 Sleep(160)"};
        QTest::newRow("hidden: shown, 120 ms wait")
            << true << 0 << false << true << false
            << QStringList{"t=0 ShowWindow(W, 5)", "t=0 SetForegroundWindow(W)", "t=0 Sleep(120)",
                           "t=120 SetForegroundWindow(W)", "t=120 Sleep(160)", "t=280 SetForegroundWindow(W)",
                           "t=280 Sleep(160)"};
        QTest::newRow("minimised and activated")
            << false << 0 << true << false << true
            << QStringList{"t=0 ShowWindow(W, 9)", "t=0 SetForegroundWindow(W) -> true"};
    }
    void blockingActivation()
    {
        QFETCH(bool, refuseAlways);
        QFETCH(int, refusals);
        QFETCH(bool, minimised);
        QFETCH(bool, hidden);
        QFETCH(bool, result);
        QFETCH(QStringList, timeline);
        Desk d;
        WindowManager manager;
        if (refuseAlways)
            d.fake.setActivationPolicy(FakePlatform::ActivationPolicy::Never);
        if (refusals)
            d.fake.setFault(Fault::ActivationRefused, 0, 0, FaultWhen::next(refusals));
        if (minimised)
            d.fake.minimizeWindow(d.chat.window, true);
        if (hidden)
            d.fake.setWindowVisible(d.chat.window, false);
        const WindowId child = d.fake.window().cls(QStringLiteral("Edit")).parent(d.chat.window).style(WS_CHILD | WS_VISIBLE).add();
        d.fake.clearJournal();
        if (!result)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("bringWindowToForeground: 前台未落在目标树内, targetRoot=")
                                                    + hexId(d.chat.window) + QStringLiteral(" original=") + hexId(child)));
        // Passed a child: activated through its root, judged on the root's tree.
        QCOMPARE(manager.bringWindowToForeground(child), result);
        TIVRA_COMPARE_JOURNAL(d.fake.journalSlice(kActivationOps), withHandle(timeline, d.chat.window));
        QCOMPARE(manager.isWindowForeground(d.chat.window), result);
    }

    void attachBranches()
    {
        // The foreground belongs to another program's thread: attach to it and
        // to the target's thread around the activation, then detach both.
        Desk d;
        const desk::ChatClient notepad = desk::addClient(d.fake, desk::Client::Notepad);
        d.fake.setForeground(notepad.window);
        d.fake.setActivationPolicy(FakePlatform::ActivationPolicy::ForegroundRules);
        WindowManager manager;
        d.fake.clearJournal();
        QVERIFY(manager.bringWindowToForeground(d.chat.window));
        const quint32 self = d.fake.fakeSystem().currentProcessId();
        TIVRA_COMPARE_JOURNAL(d.fake.journalSlice(QStringList{}),
                              (QStringList{QStringLiteral("AllowSetForegroundWindow(%1)").arg(d.chat.pid),
                                           QStringLiteral("AttachThreadInput(%1, %2, 1) -> true").arg(self).arg(notepad.tid),
                                           QStringLiteral("AttachThreadInput(%1, %2, 1) -> true").arg(self).arg(d.chat.tid),
                                           QStringLiteral("BringWindowToTop(%1)").arg(hexId(d.chat.window)),
                                           QStringLiteral("SetForegroundWindow(%1) -> true").arg(hexId(d.chat.window)),
                                           QStringLiteral("AttachThreadInput(%1, %2, 0) -> true").arg(self).arg(d.chat.tid),
                                           QStringLiteral("AttachThreadInput(%1, %2, 0) -> true").arg(self).arg(notepad.tid)}));
        QVERIFY(!d.fake.isAttached(self, notepad.tid));
        QVERIFY(!d.fake.isAttached(self, d.chat.tid));
    }

    void asynchronousActivation_data()
    {
        QTest::addColumn<bool>("refuseAlways");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<QStringList>("timeline");
        QTest::newRow("refused once") << false << 1 << false
                                      << QStringList{"t=0 SetForegroundWindow(W) -> false",
                                                     "t=120 SetForegroundWindow(W) -> true"};
        QTest::newRow("never: 120 then 160 ms apart, no wait after")
            << true << 0 << false
            << QStringList{"t=0 SetForegroundWindow(W)", "t=120 SetForegroundWindow(W)", "t=280 SetForegroundWindow(W)"};
        QTest::newRow("minimised: restore hint first")
            << true << 0 << true
            << QStringList{"t=0 ShowWindow(W, 9)", "t=0 SetForegroundWindow(W)", "t=200 SetForegroundWindow(W)",
                           "t=360 SetForegroundWindow(W)"};
    }
    void asynchronousActivation()
    {
        QFETCH(bool, refuseAlways);
        QFETCH(int, refusals);
        QFETCH(bool, minimised);
        QFETCH(QStringList, timeline);
        Desk d;
        WindowManager manager;
        QObject parent;
        if (refuseAlways)
            d.fake.setActivationPolicy(FakePlatform::ActivationPolicy::Never);
        if (refusals)
            d.fake.setFault(Fault::ActivationRefused, 0, 0, FaultWhen::next(refusals));
        if (minimised)
            d.fake.minimizeWindow(d.chat.window, true);
        d.fake.clearJournal();
        if (refuseAlways)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("bringWindowToForegroundAsync: 前台未落在目标树内 "
                                                                   "context=Tray::showWindow targetRoot=")
                                                    + hexId(d.chat.window)));
        manager.bringWindowToForegroundAsync(d.chat.window, &parent, "Tray::showWindow");
        QVERIFY(d.fake.journalSlice(kActivationOps).isEmpty());  // the first step waits for the event loop
        d.fake.advance(2000);  // the poll timer runs forever: no idle point
        TIVRA_COMPARE_JOURNAL(d.fake.journalSlice(kActivationOps), withHandle(timeline, d.chat.window));
        // The activation object ended itself either way.
        QCOMPARE(parent.children().size(), 0);
    }

    void asynchronousActivationEdges()
    {
        Desk d;
        WindowManager manager;
        d.fake.setActivationPolicy(FakePlatform::ActivationPolicy::Never);
        d.fake.clearJournal();

        // Without a parent, or for a destroyed window, nothing happens.
        manager.bringWindowToForegroundAsync(d.chat.window, nullptr, "none");
        const WindowId gone = d.fake.window().cls(QStringLiteral("Gone")).add();
        d.fake.destroyWindow(gone);
        QObject parent;
        manager.bringWindowToForegroundAsync(gone, &parent, "gone");
        d.fake.advance(2000);  // the poll timer runs forever: no idle point
        QVERIFY(d.fake.journalSlice(kActivationOps).isEmpty());

        // Two calls run side by side, neither cancels the other.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("context=first")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("context=second")));
        manager.bringWindowToForegroundAsync(d.chat.window, &parent, "first");
        manager.bringWindowToForegroundAsync(d.chat.window, &parent, "second");
        d.fake.advance(2000);  // the poll timer runs forever: no idle point
        QCOMPARE(d.fake.journalSlice(QStringList{"SetForegroundWindow"}).size(), 6);

        // The activation dies with its parent: no further attempt.
        d.fake.clearJournal();
        auto *owner = new QObject;
        manager.bringWindowToForegroundAsync(d.chat.window, owner, "owner");
        d.fake.advance(0);
        QCOMPARE(d.fake.journalSlice(QStringList{"SetForegroundWindow"}).size(), 1);
        delete owner;
        d.fake.advance(2000);  // the poll timer runs forever: no idle point
        QCOMPARE(d.fake.journalSlice(QStringList{"SetForegroundWindow"}).size(), 1);
    }

    // Two sends into one window at once keep a hold each: a check set for
    // the next send belongs to that send alone, one send's end leaves the
    // other's hold in place, and a user who clicks into another program
    // after the window was in front stops the hold still running, which then
    // raises nothing. Whether a send was interrupted is answered after its end.
    void holdsAreKeptPerSend()
    {
        Desk d;
        WindowManager manager;
        const WindowId notes = d.fake.window().cls(QStringLiteral("Notes")).process(QStringLiteral("C:/x/notes.exe"), 91)
                                   .rect({1400, 100, 1900, 600}).add();
        bool autoReplyMayGoOn = true;
        WindowManager::setSendCheck(d.chat.window, [&autoReplyMayGoOn] { return autoReplyMayGoOn; });
        const WindowManager::SendId autoReply = WindowManager::beginSend(d.chat.window);
        const WindowManager::SendId manual = WindowManager::beginSend(d.chat.window);
        QVERIFY(autoReply && manual && autoReply != manual);
        QCOMPARE(WindowManager::sendTarget(manual), d.chat.window);
        QVERIFY(WindowManager::raiseForSend(autoReply));
        QVERIFY(manager.isWindowForeground(d.chat.window));
        QVERIFY(manager.holdsForeground(manual));

        autoReplyMayGoOn = false;
        QVERIFY(!WindowManager::mayRaiseForSend(autoReply));
        QVERIFY(WindowManager::mayRaiseForSend(manual));
        WindowManager::endSend(autoReply);
        QVERIFY(WindowManager::sendInterrupted(autoReply));
        QVERIFY(!WindowManager::sendInterrupted(manual));

        d.fake.advance(100);
        d.fake.userClick({1650, 350});
        QCOMPARE(d.fake.windows().foregroundWindow(), notes);
        const qsizetype raises = d.fake.journalSlice(QStringList{QStringLiteral("SetForegroundWindow")}, 0).size();
        QVERIFY(!WindowManager::raiseForSend(manual));
        QVERIFY(!manager.holdsForeground(manual));
        QVERIFY(WindowManager::sendInterrupted(manual));
        QCOMPARE(d.fake.journalSlice(QStringList{QStringLiteral("SetForegroundWindow")}, 0).size(), raises);
        QCOMPARE(d.fake.windows().foregroundWindow(), notes);
        WindowManager::endSend(manual);
        QVERIFY(WindowManager::sendInterrupted(manual));
        WindowManager::setSendCheck(d.chat.window, {});
    }

    // The window manager's reports decide whether the target was in front:
    // a target that was in front for a moment nobody looked at counts, and
    // a user who acted since is not raised over. A target never in front,
    // with another program's window coming up by itself, is still brought.
    void holdReadsTheManagersReports()
    {
        Desk d;
        WindowManager manager;
        const WindowId notes = d.fake.window().cls(QStringLiteral("Notes")).process(QStringLiteral("C:/x/notes.exe"), 91)
                                   .rect({1400, 100, 1900, 600}).add();
        const WindowManager::SendId seen = WindowManager::beginSend(d.chat.window);
        d.fake.advance(20);
        d.fake.setForeground(d.chat.window);  // the manager carries out the request …
        d.fake.advance(80);
        d.fake.userClick({1650, 350});        // … and the user clicks back before any step looked
        QVERIFY(!WindowManager::raiseForSend(seen));
        QCOMPARE(d.fake.windows().foregroundWindow(), notes);
        WindowManager::endSend(seen);

        d.fake.setForeground(d.own);
        d.fake.advance(600);
        const WindowManager::SendId notYet = WindowManager::beginSend(d.chat.window);
        d.fake.advance(100);
        d.fake.setForeground(notes);
        QVERIFY(WindowManager::raiseForSend(notYet));
        QVERIFY(manager.isWindowForeground(d.chat.window));
        WindowManager::endSend(notYet);
    }

    void underCursorDiagnostic()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        // A reminder popup in the bottom-right corner of the 1920 x 1080 screen.
        const WindowId popup = fake.window().cls(QStringLiteral("Popup")).rect({1600, 900, 1900, 1060}).add();
        const WindowId titled = fake.window().cls(QStringLiteral("Big")).title(QStringLiteral("京麦 - 顾客消息")).rect({0, 0, 900, 700}).add();
        const WindowId plain = fake.window().cls(QStringLiteral("Big")).title(QStringLiteral("Editor")).rect({1000, 0, 1900, 700}).add();
        fake.setCursor({1700, 1000});
        manager.startUnderCursorDebug(2);
        fake.advance(500);
        QCOMPARE(manager.lastWindowUnderCursor(), popup);
        fake.setCursor({1500, 300});
        fake.advance(500);
        QCOMPARE(manager.lastWindowUnderCursor(), popup);  // not a popup candidate
        Q_UNUSED(plain);
        fake.setCursor({300, 300});
        fake.advance(500);
        QCOMPARE(manager.lastWindowUnderCursor(), titled);
        // The sampling stops after its time.
        fake.advance(1000);
        fake.setCursor({1700, 1000});
        fake.advance(2000);
        QCOMPARE(manager.lastWindowUnderCursor(), titled);
    }
};

TIVRA_TEST_MAIN_GUI(TestWindowActivation)

#include "tst_windowactivation.moc"
