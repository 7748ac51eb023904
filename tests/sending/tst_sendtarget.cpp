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
