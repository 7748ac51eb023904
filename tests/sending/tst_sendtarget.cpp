// Where a manual send goes (the docked window, a sibling window of the docked
// client, the last external window) and the merchant workbench searches, on
// the fake desktop.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

using namespace tivra::platform;
using namespace tivra::platform::testing;
using namespace tivra::platform::w32;
namespace desk = tivra::testing::desk;

class TestSendTarget : public QObject
{
    Q_OBJECT

    // This program in front, a docked WeChat main window, Notepad as the
    // last external window.
    struct Desk
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        desk::ChatClient wechat = desk::addClient(fake, desk::Client::WeChat);
        desk::ChatClient notepad = desk::addClient(fake, desk::Client::Notepad, {200, 200, 900, 700});
        WindowId own = desk::addOwnWindow(fake, QStringLiteral("Tivra"));
        Desk() { fake.setForeground(own); }

        // Another top-level window of the WeChat process.
        WindowId weChatWindow(const QString &cls, const QString &title, WinRect rect = {300, 150, 1100, 850},
                              WindowId owner = 0, quint32 exStyle = 0)
        {
            return fake.window()
                .cls(cls)
                .title(title)
                .process(desk::clientImage(desk::Client::WeChat), wechat.pid)
                .thread(wechat.tid)
                .rect(rect)
                .owner(owner)
                .exStyle(exStyle)
                .add();
        }
    };

private slots:
    void withoutUsableDockedWindow()
    {
        Desk d;
        WindowManager manager;
        // Nothing docked: the fallback when usable, else nothing.
        QCOMPARE(manager.resolveSendTarget(0, d.notepad.window, 0), d.notepad.window);
        QCOMPARE(manager.resolveSendTarget(0, 0, d.wechat.window), WindowId(0));
        // A hidden docked window counts as nothing docked.
        d.fake.setWindowVisible(d.wechat.window, false);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, 0), d.notepad.window);
        d.fake.setWindowVisible(d.wechat.window, true);
        // A minimised docked window yields to a usable fallback, never itself.
        d.fake.minimizeWindow(d.wechat.window, true);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, 0), d.notepad.window);
        d.fake.minimizeWindow(d.notepad.window, true);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, 0), WindowId(0));
        QCOMPARE(manager.resolveSendTarget(0, d.notepad.window, 0), WindowId(0));
        // A destroyed docked window likewise.
        d.fake.minimizeWindow(d.notepad.window, false);
        d.fake.destroyWindow(d.wechat.window);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, 0), d.notepad.window);
    }

    void dockedWorkbenchStaysTheTarget()
    {
        // Merchant workbenches have no sibling rule: the docked window itself.
        Desk d;
        WindowManager manager;
        const desk::ChatClient pdd = desk::addClient(d.fake, desk::Client::Pinduoduo);
        const WindowId other = d.fake.window()
                                   .cls(QStringLiteral("g_wszPDDWindowClass"))
                                   .title(QStringLiteral("拼多多工作台 - 订单"))
                                   .process(desk::clientImage(desk::Client::Pinduoduo), pdd.pid)
                                   .thread(pdd.tid)
                                   .add();
        QVERIFY(!manager.isDockableChatWindow(pdd.window));
        QCOMPARE(manager.resolveSendTarget(pdd.window, other, other), pdd.window);
    }

    void siblingThroughTheHint_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("tool");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("taken");
        QTest::newRow("detached chat window") << QStringLiteral("ChatWnd") << QStringLiteral("张三") << false << QSize(700, 600) << true;
        QTest::newRow("second main window") << QStringLiteral("WeChatMainWndForPC") << QStringLiteral("微信") << false << QSize(900, 700) << true;
        QTest::newRow("image viewer") << QStringLiteral("ImagePreviewWnd") << QStringLiteral("图片和视频") << false << QSize(900, 700) << false;
        QTest::newRow("tool window") << QStringLiteral("ChatWnd") << QStringLiteral("张三") << true << QSize(700, 600) << false;
        QTest::newRow("small window titled 微信") << QStringLiteral("WeChatLoginWndForPC") << QStringLiteral("微信") << false << QSize(380, 500)
                                               << false;
        QTest::newRow("tooltip") << QStringLiteral("ToolTipWnd") << QStringLiteral("") << false << QSize(700, 600) << false;
    }
    void siblingThroughTheHint()
    {
        QFETCH(QString, cls);
        QFETCH(QString, title);
        QFETCH(bool, tool);
        QFETCH(QSize, size);
        QFETCH(bool, taken);
        Desk d;
        WindowManager manager;
        const WindowId sibling = d.weChatWindow(cls, title, {300, 150, 300 + size.width(), 150 + size.height()}, 0,
                                                tool ? WS_EX_TOOLWINDOW : 0);
        const WindowId input = d.fake.window().cls(QStringLiteral("Edit")).parent(sibling).style(WS_CHILD | WS_VISIBLE).pid(d.wechat.pid).add();
        // The dock's hint may name any window of the sibling's tree.
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, input),
                 taken ? sibling : d.wechat.window);
        QCOMPARE(manager.siblingClientWindow(d.wechat.window, input), taken ? sibling : WindowId(0));
    }

    void foreignHintsAreIgnored()
    {
        Desk d;
        WindowManager manager;
        const desk::ChatClient wecom = desk::addClient(d.fake, desk::Client::WeCom);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, wecom.window), d.wechat.window);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, d.own), d.wechat.window);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, d.wechat.window), d.wechat.window);
        // A minimised window of the client is not taken either.
        const WindowId chat = d.weChatWindow(QStringLiteral("ChatWnd"), QStringLiteral("张三"));
        d.fake.minimizeWindow(chat, true);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, chat), d.wechat.window);
    }

    void siblingOfAnotherWeChatProcess()
    {
        // The Qt client and its browser host run as processes of other names:
        // both are WeChat processes, so their windows belong together.
        Desk d;
        WindowManager manager;
        const WindowId host = d.fake.window()
                                  .cls(QStringLiteral("Chrome_WidgetWin_0"))
                                  .title(QStringLiteral("笔记"))
                                  .process(QStringLiteral("C:/Program Files/Tencent/WeChat/WeChatAppEx.exe"), 7001)
                                  .thread(7002)
                                  .add();
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, host), host);
    }

    void siblingThroughTheFallback()
    {
        Desk d;
        WindowManager manager;
        const WindowId chat = d.weChatWindow(QStringLiteral("ChatWnd"), QStringLiteral("张三"));
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, chat, 0), chat);
    }

    void siblingThroughGuiThreadState()
    {
        Desk d;
        WindowManager manager;
        const WindowId chat = d.weChatWindow(QStringLiteral("ChatWnd"), QStringLiteral("张三"));
        const WindowId edit = d.fake.window().cls(QStringLiteral("Edit")).parent(chat).style(WS_CHILD | WS_VISIBLE).pid(d.wechat.pid).thread(d.wechat.tid).add();
        Windows::GuiThreadInfo info;
        info.focus = edit;
        d.fake.setGuiThreadInfo(d.wechat.tid, info);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, 0), chat);
        // Unreadable thread state contributes nothing.
        d.fake.setFault(Fault::GuiThreadInfoUnreadable);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, 0), d.wechat.window);
        d.fake.clearFault(Fault::GuiThreadInfoUnreadable);
        // The active window of the thread serves as well.
        info.focus = 0;
        info.active = chat;
        d.fake.setGuiThreadInfo(d.wechat.tid, info);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, 0), chat);
    }

    // The last target is the window the user's last click or key went to
    // among the windows in front, not the last one in front: a window that
    // came up and took the focus by itself (a notice, before the turn to the
    // program or over it after the click there) or that the pointer crossed
    // (focus following the mouse) got none and is passed over. Where no
    // press went to any of them, a window in front since before the first
    // press known may have had any and is taken; one in front since then is
    // not. A window the user brought to the front with a press that
    // switches windows (Alt+Tab, a click on the task bar) is the user's
    // too, though they gave it no press; one that came up after that press
    // (over it, or over this program) is not. Steps: "click X" (a click
    // into X, which comes to the front), "key" (a key into the window in
    // front), "up X" (X comes to the front by itself), "cross X" (the
    // pointer moves over X, which takes the focus for it), "alttab X"
    // (Alt+Tab, X comes to the front), "bar X" (a click on the task bar, X
    // comes to the front). A chat, B another chat, N another program's
    // window, O this program's.
    void lastTargetIsTheWindowTheUserLastGaveInput_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("target");
        QTest::newRow("a notice up before the turn to the program") << "click B,key,up N,click O" << "B";
        QTest::newRow("a notice up over the program after the click there") << "click B,key,click O,up N,click O" << "B";
        QTest::newRow("a window the pointer crossed") << "click B,key,cross N,click O" << "B";
        QTest::newRow("crossed, clicked long before") << "click N,click B,cross N,click O" << "B";
        QTest::newRow("a click into another chat") << "click B,click A,click O" << "A";
        QTest::newRow("a key into a chat brought up by the task bar") << "click B,up A,key,up N,click O" << "A";
        QTest::newRow("no press of the user's: the last in front") << "up B,up N,up O" << "N";
        QTest::newRow("presses into the program only: in front since before them") << "up B,click O,up N,click O" << "B";
        QTest::newRow("Alt+Tab from a chat to another") << "click A,key,alttab B,click O" << "B";
        QTest::newRow("a click on the task bar brings another chat") << "click A,key,bar B,click O" << "B";
        QTest::newRow("Alt+Tab to another chat, then a notice up") << "click A,key,alttab B,up N,click O" << "B";
        QTest::newRow("Alt+Tab into the program, then a notice up") << "click A,key,alttab O,up N,click O" << "A";
    }
    void lastTargetIsTheWindowTheUserLastGaveInput()
    {
        QFETCH(QString, steps);
        QFETCH(QString, target);
        FakePlatform fake;
        ScopedPlatform use(fake);
        desk::addDesktopShell(fake);  // under the windows; the task bar along the bottom, under none
        const QHash<QString, WindowId> windows{
            {QStringLiteral("A"), desk::addClient(fake, desk::Client::WeChat, {0, 0, 600, 500}).window},
            {QStringLiteral("B"), desk::addClient(fake, desk::Client::Telegram, {700, 0, 1300, 500}).window},
            {QStringLiteral("N"), desk::addClient(fake, desk::Client::Notepad, {300, 600, 1000, 1000}).window},
            {QStringLiteral("O"), desk::addOwnWindow(fake, QStringLiteral("Tivra"), {1400, 0, 1900, 600})},
        };
        fake.setForeground(windows.value(QStringLiteral("O")));
        WindowManager manager;
        for (const QString &step : steps.split(QLatin1Char(','))) {
            fake.advance(150);
            const QStringList words = step.split(QLatin1Char(' '));
            const WindowId w = windows.value(words.value(1));
            const std::optional<WinRect> rect = fake.windows().windowRect(w);
            const QPoint middle = rect ? QPoint((rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2) : QPoint();
            if (words.first() == QLatin1String("click")) {
                fake.userClick(middle);
                QCOMPARE(fake.windows().foregroundWindow(), w);
            } else if (words.first() == QLatin1String("key")) {
                fake.typeKey('K', true);
                fake.typeKey('K', false);
            } else if (words.first() == QLatin1String("cross")) {
                fake.userMove(middle);
                fake.setForeground(w);
            } else if (words.first() == QLatin1String("alttab")) {
                fake.typeKey(VK_LMENU, true);
                fake.typeKey(VK_TAB, true);
                fake.typeKey(VK_TAB, false);
                fake.typeKey(VK_LMENU, false);
                fake.setForeground(w);
            } else if (words.first() == QLatin1String("bar")) {
                fake.userClick(QPoint(960, 1060));
                fake.setForeground(w);
            } else {
                fake.setForeground(w);
            }
        }
        fake.advance(150);
        QCOMPARE(manager.getLastTargetWindow(), windows.value(target));
    }

    void siblingThroughRecentWindowsMustBeOwned()
    {
        Desk d;
        WindowManager manager;
        const WindowId owned = d.weChatWindow(QStringLiteral("ChatWnd"), QStringLiteral("群聊"), {300, 150, 1100, 850},
                                              d.wechat.window);
        const WindowId unowned = d.weChatWindow(QStringLiteral("ChatWnd"), QStringLiteral("张三"));
        for (WindowId w : {owned, unowned, d.own}) {
            d.fake.setForeground(w);
            d.fake.advance(WindowManager::kPollIntervalMs);
        }
        // The newest recent window of the client is not owned by the docked one.
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, 0), owned);
        d.fake.destroyWindow(owned);
        QCOMPARE(manager.resolveSendTarget(d.wechat.window, d.notepad.window, 0), d.wechat.window);
    }

    void qianniuSearch()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        QCOMPARE(manager.findQianniuWindow(0), WindowId(0));
        const desk::ChatClient small = desk::addClient(fake, desk::Client::Qianniu, {0, 0, 1000, 700}, 7100);
        const desk::ChatClient large = desk::addClient(fake, desk::Client::Qianniu, {0, 0, 1400, 900}, 7200);
        const desk::ChatClient same = desk::addClient(fake, desk::Client::Qianniu, {50, 50, 1450, 950}, 7300);
        // The larger wins; of two equal areas the one enumerated first (topmost).
        QCOMPARE(manager.findQianniuWindow(0), same.window);
        QCOMPARE(manager.findQianniuWindow(large.pid), large.window);
        QCOMPARE(manager.findQianniuWindow(small.pid), small.window);
        QCOMPARE(manager.findQianniuWindow(9999), WindowId(0));
        fake.minimizeWindow(same.window, true);
        QCOMPARE(manager.findQianniuWindow(0), large.window);
        QCOMPARE(manager.findAlibaba1688Window(0), WindowId(0));
    }

    void alibaba1688Search()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        const WindowId w = fake.window()
                               .cls(QStringLiteral("Qt5QWindowIcon"))
                               .title(QStringLiteral("接待中心"))
                               .process(QStringLiteral("C:/Program Files/AliWorkbench1688/AliWorkbench1688.exe"), 7400)
                               .rect({0, 0, 1200, 800})
                               .add();
        QCOMPARE(manager.findAlibaba1688Window(0), w);
        QCOMPARE(manager.findQianniuWindow(0), WindowId(0));
        fake.minimizeWindow(w, true);
        QCOMPARE(manager.findAlibaba1688Window(0), WindowId(0));
    }

    void pinduoduoSearch()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        const QString image = desk::clientImage(desk::Client::Pinduoduo);
        auto pdd = [&](const QString &title, WinRect rect, ProcessId pid) {
            return fake.window().cls(QStringLiteral("g_wszPDDWindowClass")).title(title).process(image, pid).rect(rect).add();
        };
        const WindowId narrow = pdd(QStringLiteral("拼多多工作台"), {0, 0, 300, 500}, 7500);
        QCOMPARE(manager.findPinduoduoWindow(0), WindowId(0));  // too narrow, even alone
        // An exact title beats one that only contains it, however large.
        const WindowId exact = pdd(QStringLiteral("拼多多工作台"), {0, 0, 800, 500}, 7510);
        const WindowId containing = pdd(QStringLiteral("拼多多工作台 - 店铺"), {0, 0, 1200, 800}, 7520);
        QCOMPARE(manager.findPinduoduoWindow(0), exact);
        // The foreground window gets 35 points more.
        fake.setForeground(containing);
        QCOMPARE(manager.findPinduoduoWindow(0), containing);
        // A window owned by the foreground window gets 20 (the foreground
        // itself need not be a candidate).
        fake.setForeground(narrow);
        const WindowId owned = fake.window()
                                   .cls(QStringLiteral("g_wszPDDWindowClass"))
                                   .title(QStringLiteral("拼多多工作台"))
                                   .process(image, 7520)
                                   .owner(narrow)
                                   .rect({0, 0, 800, 500})
                                   .add();
        fake.setForeground(narrow);
        QCOMPARE(manager.findPinduoduoWindow(0), owned);  // 70+55+55+20+4 against 70+55+55+4
        // The process filter, and minimised windows never count.
        QCOMPARE(manager.findPinduoduoWindow(7510), exact);
        fake.minimizeWindow(exact, true);
        QCOMPARE(manager.findPinduoduoWindow(7510), WindowId(0));
        // A reminder dialog of the workbench is not a candidate.
        fake.destroyWindow(owned);
        fake.destroyWindow(containing);
        pdd(QStringLiteral("MsgRemindDlg"), {0, 0, 1200, 800}, 7530);
        QCOMPARE(manager.findPinduoduoWindow(0), WindowId(0));
    }

    void areaSearches()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        // The Doudian search keeps minimised workbenches.
        const desk::ChatClient feige = desk::addClient(fake, desk::Client::Feige);
        fake.minimizeWindow(feige.window, true);
        QCOMPARE(manager.findDoudianWindow(), feige.window);

        auto add = [&](const QString &cls, const QString &title, const QString &image, ProcessId pid, WinRect rect) {
            return fake.window().cls(cls).title(title).process(image, pid).rect(rect).add();
        };
        const QString qianfan = QStringLiteral("C:/Program Files/Qianfan/千帆客服工作台.exe");
        const WindowId xhsSmall = add(QStringLiteral("Chrome_WidgetWin_1"), QStringLiteral("千帆"), qianfan, 7600, {0, 0, 1000, 700});
        const WindowId xhsLarge = add(QStringLiteral("Chrome_WidgetWin_1"), QStringLiteral("千帆"), qianfan, 7600, {0, 0, 1400, 900});
        add(QStringLiteral("Chrome_WidgetWin_1"), QStringLiteral("新消息"), qianfan, 7600, {0, 0, 1600, 1000});
        QCOMPARE(manager.findXiaohongshuWindow(), xhsLarge);
        Q_UNUSED(xhsSmall);

        const QString store = QStringLiteral("C:/Program Files/Store/微信小店助手.exe");
        const WindowId storeMain = add(QStringLiteral("Chrome_WidgetWin_1"), QStringLiteral("微信小店助手"), store, 7700, {0, 0, 1200, 800});
        add(QStringLiteral("Chrome_WidgetWin_1"), QStringLiteral("2 条待回复"), store, 7700, {0, 0, 1600, 1000});
        QCOMPARE(manager.findWeChatStoreWindow(), storeMain);
        fake.setWindowVisible(storeMain, false);
        QCOMPARE(manager.findWeChatStoreWindow(), WindowId(0));
    }
};

TIVRA_TEST_MAIN_GUI(TestSendTarget)

#include "tst_sendtarget.moc"
