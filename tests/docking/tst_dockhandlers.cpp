// The chat clients' window rules and the dock handler table, as table tests
// over windows of the fake desktop. Every row is judged on the GUI thread and
// again on a worker thread (the rules run on probe and pipeline threads).

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "dock/DockHandler.h"
#include "dock/DockManager.h"
#include "dock/DockSearchBar.h"
#include "dock/DongdongDockHandler.h"
#include "dock/FeigeDockHandler.h"
#include "dock/KwaishopMiolanDockHandler.h"
#include "dock/QQDockHandler.h"
#include "dock/WeChatDockHandler.h"
#include "dock/WeChatStoreDockHandler.h"
#include "dock/WeComDockHandler.h"
#include "dock/XiaohongshuDockHandler.h"
#include "platform/Win32Constants.h"
#include "sending/ScriptController.h"
#include "sending/WindowManager.h"

#include <QThread>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace w32 = tivra::platform::w32;

namespace {

constexpr quint32 kOverlapped = w32::WS_CAPTION | w32::WS_THICKFRAME | w32::WS_MINIMIZEBOX | w32::WS_MAXIMIZEBOX
                                | w32::WS_CLIPSIBLINGS | w32::WS_CLIPCHILDREN;
constexpr quint32 kFixedFrame = w32::WS_CAPTION | w32::WS_CLIPSIBLINGS | w32::WS_CLIPCHILDREN;
constexpr quint32 kWeChatPopup = 0x96C40000u;

// One window of the row; "own" as process means this program's process.
struct Win
{
    QString process;
    QString cls;
    QString title;
    int width = 900;
    int height = 650;
    quint32 style = kOverlapped;
    quint32 exStyle = 0;
    int dpi = 96;
    bool visible = true;
    bool iconic = false;
    QString ownerProcess;  // an owner window of that process ("" = none)
    QString ownerCls = QStringLiteral("Owner");
    QString childCls;      // a child window of that class; the test starts from it when startAtChild
    QString childTitle;
    bool startAtChild = false;
};

using RuleTest = bool (*)(WindowManager *, WindowId);

struct Built
{
    WindowId window = 0;  // what the rule is asked about
    WindowId root = 0;
    WindowId owner = 0;
};

Built build(FakePlatform &fake, const Win &w)
{
    auto pidFor = [&fake](const QString &process) -> ProcessId {
        if (process == QLatin1String("own"))
            return fake.system().currentProcessId();
        return ProcessId(1000 + qHash(process) % 50000);
    };
    auto add = [&fake, &pidFor](const QString &process, const QString &cls, const QString &title) {
        auto b = fake.window().cls(cls).title(title);
        if (process == QLatin1String("own"))
            b.pid(fake.system().currentProcessId());
        else
            b.process(QStringLiteral("C:/apps/") + process, pidFor(process));
        return b;
    };
    Built built;
    if (!w.ownerProcess.isEmpty())
        built.owner = add(w.ownerProcess, w.ownerCls, QStringLiteral("owner")).rect({0, 0, 1200, 900}).add();
    built.root = add(w.process, w.cls, w.title)
                     .rect({100, 100, 100 + w.width, 100 + w.height})
                     .style(w.style | (w.visible ? w32::WS_VISIBLE : 0u))
                     .exStyle(w.exStyle)
                     .dpi(w.dpi)
                     .visible(w.visible)
                     .iconic(w.iconic)
                     .owner(built.owner)
                     .add();
    built.window = built.root;
    if (!w.childCls.isEmpty()) {
        const WindowId child = add(w.process, w.childCls, w.childTitle)
                                   .parent(built.root)
                                   .style(w32::WS_CHILD | w32::WS_VISIBLE)
                                   .rect({110, 110, 200, 200})
                                   .add();
        if (w.startAtChild)
            built.window = child;
    }
    return built;
}

// The rule's answer on the GUI thread and on a worker thread; both must agree.
bool judge(RuleTest test, WindowManager *manager, WindowId window)
{
    const bool here = test(manager, window);
    bool there = !here;
    QThread *worker = QThread::create([&] { there = test(manager, window); });
    worker->start();
    worker->wait();
    delete worker;
    if (there != here)
        qWarning() << "the worker thread disagrees";
    return here && there;
}

RuleTest ruleNamed(const QString &name)
{
    static const QHash<QString, RuleTest> rules{
        {QStringLiteral("wechat"), &WeChatDockHandler::isWeChatWindow},
        {QStringLiteral("wecom"), &WeComDockHandler::isWeComWindow},
        {QStringLiteral("qq"), &QQDockHandler::isQQChatWindow},
        {QStringLiteral("feige"), &FeigeDockHandler::isFeigeWindow},
        {QStringLiteral("kwaishop"), &KwaishopMiolanDockHandler::isWorkbenchWindow},
        {QStringLiteral("dongdong"), &DongdongDockHandler::isDongdongWindow},
        {QStringLiteral("xiaohongshu"), &XiaohongshuDockHandler::isXiaohongshuWindow},
        {QStringLiteral("wechatstore"), &WeChatStoreDockHandler::isWeChatStoreTargetWindow},
    };
    return rules.value(name);
}

Win win(const char *process, const char *cls, const char *title, int width = 900, int height = 650)
{
    Win w;
    w.process = QString::fromUtf8(process);
    w.cls = QString::fromUtf8(cls);
    w.title = QString::fromUtf8(title);
    w.width = width;
    w.height = height;
    return w;
}

template<typename F>
Win with(Win w, F change)
{
    change(w);
    return w;
}

} // namespace

Q_DECLARE_METATYPE(Win)

class TestDockHandlers : public QObject
{
    Q_OBJECT

private slots:
    void clientRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<Win>("window");
        QTest::addColumn<bool>("accepted");

        auto row = [](const char *name, const char *rule, const Win &w, bool accepted) {
            QTest::newRow(name) << QString::fromLatin1(rule) << w << accepted;
        };
        // WeChat.
        const Win wx = win("Weixin.exe", "Qt51514QWindowIcon", "微信");
        row("wechat main window", "wechat", wx, true);
        row("wechat small main title", "wechat", win("Weixin.exe", "Qt51514QWindowIcon", "微信", 380, 500), false);
        row("wechat narrow but tall", "wechat", win("Weixin.exe", "Qt51514QWindowIcon", "微信", 380, 600), true);
        row("wechat popup style main title", "wechat",
            with(win("WeChat.exe", "WeChatMainWndForPC", "  WeChat  "), [](Win &w) { w.style = kWeChatPopup; }), false);
        row("wechat popup style contact", "wechat",
            with(win("WeChat.exe", "ChatWnd", "张三"), [](Win &w) { w.style = kWeChatPopup; }), true);
        row("wechat browser notes", "wechat", win("WeChatAppEx.exe", "Chrome_WidgetWin_0", "Notes"), true);
        row("wechat mini program", "wechat", win("WeChatAppEx.exe", "Chrome_WidgetWin_0", "某小程序"), false);
        row("chrome titled wechat", "wechat", win("chrome.exe", "Chrome_WidgetWin_1", "微信"), false);
        row("wechat process edge frame", "wechat", win("Weixin.exe", "EdgeFrameHost", "张三"), false);
        row("wechat forward prefix", "wechat", win("WeChat.exe", "ChatWnd", "转发给 李四"), false);
        row("wechat send to prefix", "wechat", win("WeChat.exe", "ChatWnd", "Send to 李四"), false);
        row("wechat choose chat", "wechat", win("WeChat.exe", "ChatWnd", "选择聊天"), false);
        row("wechat settings", "wechat", win("WeChat.exe", "ChatWnd", "设置"), false);
        row("wechat longer settings title", "wechat", win("WeChat.exe", "ChatWnd", "Settings of the group"), true);
        row("wechat dialog class", "wechat", win("WeChat.exe", "#32770", "张三"), false);
        row("wechat tool window", "wechat",
            with(win("WeChat.exe", "ChatWnd", "张三"), [](Win &w) { w.exStyle = w32::WS_EX_TOOLWINDOW; }), false);
        row("wechat 144 dpi at the limit", "wechat",
            with(win("WeChat.exe", "ChatWnd", "张三", 300, 225), [](Win &w) { w.dpi = 144; }), true);
        row("wechat 144 dpi below the limit", "wechat",
            with(win("WeChat.exe", "ChatWnd", "张三", 299, 225), [](Win &w) { w.dpi = 144; }), false);
        row("wechat child of the main window", "wechat",
            with(wx, [](Win &w) { w.childCls = QStringLiteral("Edit"); w.startAtChild = true; }), true);

        // WeCom.
        row("wecom main window", "wecom", win("WXWork.exe", "WeWorkWindow", "企业微信", 1000, 700), true);
        row("wecom login", "wecom", win("WXWork.exe", "WeWorkWindow", "登录", 1000, 700), false);
        row("wecom qr", "wecom", win("WXWork.exe", "WeWorkWindow", "扫码", 1000, 700), false);
        row("wecom contacts", "wecom", win("WXWork.exe", "WeWorkWindow", "Contacts", 1000, 700), false);
        row("wecom picker prefix", "wecom", win("WXWork.exe", "WeWorkWindow", "选择联系人 (3)", 1000, 700), false);
        row("wecom send to prefix", "wecom", win("WXWork.exe", "WeWorkWindow", "Send to 王五", 1000, 700), false);
        row("wecom 199 wide", "wecom", win("WXWork.exe", "WeWorkWindow", "客户群", 199, 400), false);
        row("wecom 200 x 150", "wecom", win("WXWork.exe", "WeWorkWindow", "客户群", 200, 150), true);
        row("wecom tool window", "wecom",
            with(win("WXWork.exe", "WeWorkWindow", "客户群"), [](Win &w) { w.exStyle = w32::WS_EX_TOOLWINDOW; }), false);
        row("wecom title bar of a foreign window", "wecom",
            with(win("WXWork.exe", "TitleBarWindow", "客户群"), [](Win &w) { w.ownerProcess = QStringLiteral("notepad.exe"); }),
            false);

        // QQ.
        row("qq contact", "qq", win("QQ.exe", "TXGuiFoundation", "张三"), true);
        row("qq login", "qq", win("QQ.exe", "TXGuiFoundation", "QQ登录"), false);
        row("qq welcome anywhere", "qq", win("QQNT.exe", "Chrome_WidgetWin_1", "Say Welcome back"), false);
        row("qq empty title", "qq", win("QQ.exe", "TXGuiFoundation", ""), true);
        row("qq group named after qr", "qq", win("QQ.exe", "TXGuiFoundation", "qr码交流群"), false);
        row("qq other process", "qq", win("notepad.exe", "Notepad", "张三"), false);

        // Feige and Kwaishop.
        row("feige resizable", "feige", win("doudian.exe", "Chrome_WidgetWin_1", "抖店飞鸽"), true);
        row("feige fixed frame", "feige",
            with(win("doudian.exe", "Chrome_WidgetWin_1", "新消息"), [](Win &w) { w.style = kFixedFrame; }), false);
        row("feige other process", "feige", win("chrome.exe", "Chrome_WidgetWin_1", "抖店飞鸽"), false);
        row("kwaishop resizable", "kwaishop", win("Miolan客服工作台.exe", "Chrome_WidgetWin_1", "快手"), true);
        row("kwaishop fixed frame", "kwaishop",
            with(win("Miolan客服工作台.exe", "Chrome_WidgetWin_1", "快手"), [](Win &w) { w.style = kFixedFrame; }), false);
        row("kwaishop own process", "kwaishop", win("own", "Miolan客服工作台", "快手"), false);

        // Dongdong.
        row("dongdong 599 wide", "dongdong", win("DongdongEsports.exe", "Main", "东东", 599, 800), false);
        row("dongdong 600 x 400", "dongdong", win("dongdongesports.exe", "Main", "东东", 600, 400), true);
        row("dongdong web", "dongdong", win("chrome.exe", "Chrome_WidgetWin_1", "东东电竞 - 首页", 1200, 800), true);
        row("dongdong web small", "dongdong", win("chrome.exe", "Chrome_WidgetWin_1", "东东电竞", 500, 800), false);
        row("dongdong owned", "dongdong",
            with(win("DongdongEsports.exe", "Main", "东东", 1200, 800), [](Win &w) { w.ownerProcess = QStringLiteral("DongdongEsports.exe"); }),
            false);
        row("dongdong minimised", "dongdong",
            with(win("DongdongEsports.exe", "Main", "东东", 1200, 800), [](Win &w) { w.iconic = true; }), false);
        row("dongdong hidden", "dongdong",
            with(win("DongdongEsports.exe", "Main", "东东", 1200, 800), [](Win &w) { w.visible = false; }), false);

        // Xiaohongshu, row by row of its decision table.
        const Win qf = win("千帆客服工作台.exe", "Qianfan", "千帆", 1280, 800);
        row("xhs workbench", "xiaohongshu", qf, true);
        row("xhs our process", "xiaohongshu", with(qf, [](Win &w) { w.process = QStringLiteral("own"); }), false);
        row("xhs minimised", "xiaohongshu", with(qf, [](Win &w) { w.iconic = true; }), false);
        row("xhs small notice", "xiaohongshu", with(qf, [](Win &w) { w.width = 320; w.height = 120; w.title = QStringLiteral("新消息"); }), false);
        row("xhs message popup title", "xiaohongshu", with(qf, [](Win &w) { w.width = 900; w.height = 600; w.title = QStringLiteral("新消息"); }), false);
        row("xhs d3d start window", "xiaohongshu",
            with(qf, [](Win &w) { w.childCls = QStringLiteral("Intermediate D3D Window"); w.startAtChild = true; }), false);
        row("xhs qianfan kefu process", "xiaohongshu", with(qf, [](Win &w) { w.process = QStringLiteral("QianFan_KeFu.exe"); }), true);
        row("xhs qianfan alone", "xiaohongshu", with(qf, [](Win &w) { w.process = QStringLiteral("qianfan.exe"); w.cls = QStringLiteral("Other"); }), false);
        const Win browser = win("chrome.exe", "Chrome_WidgetWin_1", "小红书千帆 - Chrome", 1400, 900);
        row("xhs in a browser", "xiaohongshu", browser, true);
        row("xhs browser too low", "xiaohongshu", with(browser, [](Win &w) { w.height = 450; }), false);
        row("xhs browser fixed frame", "xiaohongshu", with(browser, [](Win &w) { w.style = kFixedFrame; }), false);

        // WeChat store.
        const Win store = win("微信小店助手.exe", "Chrome_WidgetWin_1", "微信小店助手", 1200, 800);
        row("store main window", "wechatstore",
            with(store, [](Win &w) { w.childCls = QStringLiteral("Chrome_RenderWidgetHostHWND"); }), true);
        row("store new inbound title", "wechatstore", with(store, [](Win &w) { w.title = QStringLiteral("新进线 1"); }), false);
        row("store pending reply", "wechatstore", with(store, [](Win &w) { w.title = QStringLiteral("3 条待回复"); }), false);
        row("store fixed popup", "wechatstore",
            with(store, [](Win &w) { w.width = 360; w.height = 160; w.style = kFixedFrame; w.childCls = QStringLiteral("Chrome_RenderWidgetHostHWND"); }),
            false);
        row("store small fixed window", "wechatstore",
            with(store, [](Win &w) { w.width = 110; w.height = 160; w.style = kFixedFrame; w.childCls = QStringLiteral("Chrome_RenderWidgetHostHWND"); }),
            true);
        row("store owned window", "wechatstore",
            with(store, [](Win &w) { w.ownerProcess = QStringLiteral("微信小店助手.exe"); w.childCls = QStringLiteral("Chrome_RenderWidgetHostHWND"); }),
            false);
        row("store legacy window title", "wechatstore", with(store, [](Win &w) { w.title = QStringLiteral("Chrome Legacy Window"); }), false);
        row("store start window with keyword", "wechatstore",
            with(store, [](Win &w) { w.childCls = QStringLiteral("Pane"); w.childTitle = QStringLiteral("消息提醒"); w.startAtChild = true; }),
            false);
        row("store minimised", "wechatstore", with(store, [](Win &w) { w.iconic = true; }), false);
    }

    void clientRules()
    {
        QFETCH(QString, rule);
        QFETCH(Win, window);
        QFETCH(bool, accepted);
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        const Built built = build(fake, window);
        const RuleTest test = ruleNamed(rule);
        QVERIFY(test);
        QCOMPARE(judge(test, &manager, built.window), accepted);
        // Without a manager or a window nothing is accepted.
        QVERIFY(!test(nullptr, built.window));
        QVERIFY(!test(&manager, 0));
    }

    void weComTitleBarResolvesToItsOwner()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        const Built bar = build(fake, with(win("WXWork.exe", "TitleBarWindow", "客户群"), [](Win &w) {
                                    w.ownerProcess = QStringLiteral("WXWork.exe");
                                    w.ownerCls = QStringLiteral("WeWorkWindow");
                                }));
        QCOMPARE(WeComDockHandler::resolveRootWindow(&manager, bar.window), bar.owner);
        // The title bar is judged as the main window it belongs to.
        QVERIFY(WeComDockHandler::isWeComWindow(&manager, bar.window));
        // A foreign owner: the title bar itself.
        const Built foreign = build(fake, with(win("WXWork.exe", "TitleBarWindow", "客户群"), [](Win &w) {
                                        w.ownerProcess = QStringLiteral("notepad.exe");
                                    }));
        QCOMPARE(WeComDockHandler::resolveRootWindow(&manager, foreign.window), foreign.window);
        // Vanished and null handles.
        fake.destroyWindow(foreign.window);
        QCOMPARE(WeComDockHandler::resolveRootWindow(&manager, foreign.window), foreign.window);
        QCOMPARE(WeComDockHandler::rootWindowOf(0), WindowId(0));
    }

    void weChatAuxiliaryDiffersFromChatRule()
    {
        // A dialog is no chat window but is not reported as auxiliary either.
        WeChatWindowSnapshot dialog{QStringLiteral("#32770"), QStringLiteral("张三"), false, kOverlapped, 600, 400};
        QVERIFY(!WeChatDockHandler::isChatWindowSnapshot(dialog));
        QVERIFY(!WeChatDockHandler::isAuxiliaryWindow(dialog));
        WeChatWindowSnapshot viewer{QStringLiteral("Qt51514QWindowIcon"), QStringLiteral(" 图片 "), false, kOverlapped,
                                    900, 700};
        QVERIFY(WeChatDockHandler::isAuxiliaryWindow(viewer));
        QVERIFY(!WeChatDockHandler::isChatWindowSnapshot(viewer));
        // An unreadable rectangle (0 x 0) never passes the size rule.
        WeChatWindowSnapshot unread{QStringLiteral("ChatWnd"), QStringLiteral("张三"), false, kOverlapped, 0, 0};
        QVERIFY(!WeChatDockHandler::isChatWindowSnapshot(unread));
    }

    void handlerTable()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        ScriptController controller;
        QWidget host;
        DockManager dock(&controller, &host);
        const QStringList keys{"qq", "wechat", "wecom", "whatsapp_desktop", "browser_whatsapp", "browser_chrome",
                               "telegram", "alibaba1688", "qianniu", "agiso_pdd", "pinduoduo", "jingdong",
                               "dingtalk", "feige", "kwaishop_miolan", "xiaohongshu", "wechatstore", "dongdong"};
        QCOMPARE(dock.handlers().size(), keys.size());
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(dock.handlers().at(i)->settingsKey(), QStringLiteral("dock/apps/") + keys.at(i));
        QCOMPARE(dock.handlers().at(14)->displayName(), QStringLiteral("KwaishopMiolan"));
        QCOMPARE(dock.handlers().at(1)->displayName(), QStringLiteral("微信"));

        // No switch written: no handler enabled.
        for (const QString &key : keys)
            AppSettings::instance().setDockAppEnabled(key, false);
        QVERIFY(!dock.hasEnabledHandler());

        // A chrome.exe page titled WhatsApp is both WhatsApp Web's and Chrome's:
        // the earlier handler wins; a disabled one never claims it.
        const WindowId page = fake.window()
                                  .cls(QStringLiteral("Chrome_WidgetWin_1"))
                                  .title(QStringLiteral("WhatsApp - Google Chrome"))
                                  .process(QStringLiteral("C:/apps/chrome.exe"), 300)
                                  .rect({0, 0, 1200, 900})
                                  .add();
        const WindowId child = fake.window().cls(QStringLiteral("Chrome_RenderWidgetHostHWND")).pid(300)
                                   .parent(page).style(w32::WS_CHILD | w32::WS_VISIBLE).add();
        DockHandler *web = dock.handlers().at(4);
        QVERIFY(web->matchesWindow(page));
        QVERIFY(!web->isEnabled());
        WindowId root = 0;
        bool accepted = false;
        web->resolveTarget(page, &root, &accepted);
        QCOMPARE(root, WindowId(0));
        QVERIFY(!accepted);
        QCOMPARE(dock.findHandlerForWindow(page, nullptr), nullptr);

        AppSettings::instance().setDockAppEnabled(QStringLiteral("browser_chrome"), true);
        QCOMPARE(dock.findHandlerForWindow(page, nullptr), dock.handlers().at(5));
        AppSettings::instance().setDockAppEnabled(QStringLiteral("browser_whatsapp"), true);
        WindowId target = 0;
        QCOMPARE(dock.findHandlerForWindow(page, &target), web);
        QCOMPARE(target, page);
        // A child window resolves to its top-level ancestor, a top-level window to itself.
        DockHandler *chrome = dock.handlers().at(5);
        QVERIFY(chrome->matchesWindow(child));
        chrome->resolveTarget(child, &root, &accepted);
        QCOMPARE(root, page);
        QVERIFY(accepted);
        root = 0;
        chrome->resolveTarget(page, &root, &accepted);
        QCOMPARE(root, page);
        QVERIFY(dock.hasEnabledHandler());

        // A handler without a window manager matches nothing.
        WeChatDockHandler orphan(nullptr, nullptr);
        const tivra::testing::desk::ChatClient wechat =
            tivra::testing::desk::addClient(fake, tivra::testing::desk::Client::Weixin);
        QVERIFY(!orphan.matchesWindow(wechat.window));
        QVERIFY(dock.handlers().at(1)->matchesWindow(wechat.window));
        for (const QString &key : keys)
            AppSettings::instance().setDockAppEnabled(key, false);
    }
};

TIVRA_TEST_MAIN(TestDockHandlers)
#include "tst_dockhandlers.moc"
