// The chat-client detectors of WindowManager over windows of the fake
// desktop: one table per family of detectors, each row one window (class,
// title, process, style, size, an optional child) and the verdict expected.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "dock/DongdongDockHandler.h"
#include "dock/WeChatDockHandler.h"
#include "dock/WeChatStoreDockHandler.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

using namespace tivra::platform;
using namespace tivra::platform::testing;
using namespace tivra::platform::w32;

namespace {

constexpr quint32 kAppStyle = WS_VISIBLE | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX
                              | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr quint32 kFixedPopup = WS_POPUP | WS_VISIBLE | WS_CAPTION;
constexpr quint32 kNoExStyle = 0;

// One window of a table row. An empty process means the window's process
// cannot be opened; "self" makes it a window of this program.
struct Spec
{
    QString cls;
    QString title;
    QString process;
    quint32 style = kAppStyle;
    quint32 exStyle = kNoExStyle;
    QSize size{1200, 800};
    QString child;  // "class|text" of a child window, or empty
    bool iconic = false;
    bool owned = false;  // has an owner window of the same process
};

using Detector = std::function<bool(WindowManager &, WindowId)>;

const QHash<QString, Detector> &detectors()
{
    static const QHash<QString, Detector> table{
        {"QQ", [](WindowManager &m, WindowId w) { return m.isQQWindow(w); }},
        {"WeCom", [](WindowManager &m, WindowId w) { return m.isWeComWindow(w); }},
        {"WeComMain", [](WindowManager &m, WindowId w) { return m.isWeComMainWindow(w); }},
        {"WhatsAppWeb",
         [](WindowManager &m, WindowId w) { return m.isWhatsAppWebWindow(m.getWindowClassName(w), m.getWindowTitle(w)); }},
        {"WhatsAppDesktop", [](WindowManager &m, WindowId w) { return m.isWhatsAppDesktopWindow(w); }},
        {"Telegram", [](WindowManager &m, WindowId w) { return m.isTelegramWindow(w); }},
        {"Chromium", [](WindowManager &m, WindowId w) { return m.isChromiumBrowserWindow(w); }},
        {"ChromiumEngine", [](WindowManager &m, WindowId w) { return m.isChromiumEngineWindow(w); }},
        {"DingTalk", [](WindowManager &m, WindowId w) { return m.isDingTalkWindow(w); }},
        {"WeChat", [](WindowManager &m, WindowId w) { return m.isWeChatWindow(w); }},
        {"WeChatStore", [](WindowManager &m, WindowId w) { return m.isWeChatStoreWindow(w); }},
        {"Agiso", [](WindowManager &m, WindowId w) { return m.isAgisoPddWindow(w); }},
        {"Pinduoduo", [](WindowManager &m, WindowId w) { return m.isPinduoduoWindow(w); }},
        {"Jingdong", [](WindowManager &m, WindowId w) { return m.isJingdongWindow(w); }},
        {"Qianniu", [](WindowManager &m, WindowId w) { return m.isQianniuWindow(w); }},
        {"1688", [](WindowManager &m, WindowId w) { return m.isAlibaba1688Window(w); }},
        {"1688Process", [](WindowManager &m, WindowId w) { return m.isAlibaba1688ProcessWindow(w); }},
        {"QianniuProcess", [](WindowManager &m, WindowId w) { return m.isQianniuProcessWindow(w); }},
        {"DoudianProcess", [](WindowManager &m, WindowId w) { return m.isDoudianProcessWindow(w); }},
        {"TextEditor",
         [](WindowManager &m, WindowId w) { return m.isPlainTextEditorWindow(m.getWindowClassName(w), m.getWindowTitle(w)); }},
        {"QQChat", [](WindowManager &m, WindowId w) { return m.isQQChatWindow(w); }},
        {"Feige", [](WindowManager &m, WindowId w) { return m.isFeigeWindow(w); }},
        {"Kwaishop", [](WindowManager &m, WindowId w) { return m.isKwaishopWorkbenchWindow(w); }},
        {"Xiaohongshu", [](WindowManager &m, WindowId w) { return m.isXiaohongshuWindow(w); }},
        {"Dongdong", [](WindowManager &m, WindowId w) { return m.isDongdongWindow(w); }},
        {"WeChatStoreMain",
         [](WindowManager &m, WindowId w) { return WeChatStoreDockHandler::isWeChatStoreWindow(&m, w, 0); }},
        {"Supported", [](WindowManager &m, WindowId w) { return m.isSupportedChatWindow(w); }},
        {"OwnOrSupported", [](WindowManager &m, WindowId w) { return m.isOwnOrSupportedChatWindow(w); }},
        {"Dockable", [](WindowManager &m, WindowId w) { return m.isDockableChatWindow(w); }},
    };
    return table;
}

WindowId build(FakePlatform &fake, const Spec &s, ProcessId pid)
{
    FakePlatform::WindowBuilder b = fake.window();
    b.cls(s.cls).title(s.title).style(s.style).exStyle(s.exStyle).iconic(s.iconic).rect(
        {100, 100, 100 + s.size.width(), 100 + s.size.height()});
    if (s.process.startsWith(QLatin1String("self"))) {
        // "self" or "self:name": a window of this program (under that file name).
        const ProcessId self = fake.fakeSystem().currentProcessId();
        const QString name = s.process.section(QLatin1Char(':'), 1);
        b.process(QStringLiteral("/opt/tivra/") + (name.isEmpty() ? QStringLiteral("tivra") : name), self).thread(self);
    } else if (s.process.isEmpty()) {
        b.pid(pid).thread(pid + 1);
        fake.fakeSystem().setProcessUnreadable(pid, 5);
    } else if (s.process.startsWith(QLatin1Char('/'))) {
        b.process(s.process, pid).thread(pid + 1);  // a Linux path
    } else {
        b.process(QStringLiteral("C:/Program Files/Client/") + s.process, pid).thread(pid + 1);
    }
    if (s.owned)
        b.owner(fake.window().cls(QStringLiteral("Owner")).pid(pid).thread(pid + 1).add());
    const WindowId w = b.add();
    if (!s.child.isEmpty()) {
        const QStringList parts = s.child.split(QLatin1Char('|'));
        fake.window()
            .cls(parts.value(0))
            .title(parts.value(1))
            .pid(pid)
            .thread(pid + 1)
            .style(WS_CHILD | WS_VISIBLE)
            .parent(w)
            .rect({110, 110, 300, 140})
            .add();
    }
    return w;
}

Spec win(const char *cls, const char *title, const char *process, QSize size = {1200, 800})
{
    Spec s;
    s.cls = QString::fromUtf8(cls);
    s.title = QString::fromUtf8(title);
    s.process = QString::fromUtf8(process);
    s.size = size;
    return s;
}

// An installed program's folder holding the named files (empty ones), its
// executable's path in it: the engine files Chromium's builds and every
// Electron app ship beside the executable, or a part of them.
QString installed(const QString &exe, const QStringList &files)
{
    static QTemporaryDir root;
    const QString dir = root.path() + QLatin1Char('/') + exe + QString::number(files.size());
    QDir().mkpath(dir);
    for (const QString &name : files) {
        QFile f(dir + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
    }
    return dir + QLatin1Char('/') + exe;
}

Spec with(Spec s, const std::function<void(Spec &)> &change)
{
    change(s);
    return s;
}

} // namespace

Q_DECLARE_METATYPE(Spec)

class TestWindowDetectors : public QObject
{
    Q_OBJECT

    static void columns()
    {
        QTest::addColumn<QString>("detector");
        QTest::addColumn<Spec>("window");
        QTest::addColumn<bool>("expected");
    }
    static void row(const char *name, const char *detector, const Spec &s, bool expected)
    {
        QTest::newRow(name) << QString::fromLatin1(detector) << s << expected;
    }

    // Builds the row's window on a fresh desktop and asks its detector.
    static void check()
    {
        QFETCH(QString, detector);
        QFETCH(Spec, window);
        QFETCH(bool, expected);
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        const WindowId w = build(fake, window, 6100);
        QVERIFY2(detectors().contains(detector), qPrintable(detector));
        QCOMPARE(detectors().value(detector)(manager, w), expected);
    }

private slots:
    void singleClientDetectors_data()
    {
        columns();
        row("qqnt.exe in lower case is QQ", "QQ", win("Chrome_WidgetWin_1", "QQ", "qqnt.exe"), true);
        row("TXPlatform.exe is QQ", "QQ", win("TXGuiFoundation", "", "TXPlatform.exe"), true);
        row("QQMusic.exe is not QQ", "QQ", win("Chrome_WidgetWin_1", "QQ音乐", "QQMusic.exe"), false);
        row("any WXWork.exe window is WeCom", "WeCom", win("SomeDialog", "设置", "WXWork.exe"), true);
        row("WeCom conversation class alone", "WeCom", win("WwStandaloneConversationWnd", "张三", ""), true);
        row("WeCom class compared exactly", "WeCom", win("weworkwindow", "企业微信", "other.exe"), false);
        row("WeCom main class ignoring case", "WeComMain", win("weworkwindow", "企业微信", "WXWork.exe"), true);
        row("WeCom main needs the process", "WeComMain", win("WeWorkWindow", "企业微信", "other.exe"), false);
        row("WhatsApp in Edge is WhatsApp Web", "WhatsAppWeb",
            win("Chrome_WidgetWin_1", "(2) WhatsApp - Microsoft Edge", "msedge.exe"), true);
        row("WhatsApp in Firefox", "WhatsAppWeb", win("MozillaWindowClass", "WhatsApp — Mozilla Firefox", "firefox.exe"),
            true);
        row("packaged WhatsApp is not WhatsApp Web", "WhatsAppWeb",
            win("ApplicationFrameWindow", "WhatsApp", "ApplicationFrameHost.exe"), false);
        row("browser without WhatsApp title", "WhatsAppWeb", win("Chrome_WidgetWin_1", "Inbox", "chrome.exe"), false);
        row("packaged WhatsApp is WhatsApp desktop", "WhatsAppDesktop",
            win("ApplicationFrameWindow", "WhatsApp", "ApplicationFrameHost.exe"), true);
        row("another packaged app is not", "WhatsAppDesktop",
            win("ApplicationFrameWindow", "Calculator", "ApplicationFrameHost.exe"), false);
        row("WinUI class in the WhatsApp process", "WhatsAppDesktop",
            win("WinUIDesktopWin32WindowClass", "WhatsApp", "WhatsApp.exe"), true);
        row("WinUI class compared with case", "WhatsAppDesktop",
            win("winuidesktopwin32windowclass", "Chat", "WhatsApp.exe"), false);
        row("Telegram process", "Telegram", win("Qt51517QWindowIcon", "", "telegram.exe"), true);
        row("Qt window titled Telegram elsewhere", "Telegram", win("Qt5QWindowIcon", "Telegram (3)", "other.exe"), true);
        row("Qt window titled 电报", "Telegram", win("Qt5152QWindowIcon", "电报", "other.exe"), true);
        row("Telegram title without a Qt window class", "Telegram",
            win("Chrome_WidgetWin_1", "Telegram Web", "chrome.exe"), false);
        row("Chrome window", "Chromium", win("Chrome_WidgetWin_1", "新标签页 - Google Chrome", "chrome.exe"), true);
        row("Edge is not Chrome", "Chromium", win("Chrome_WidgetWin_1", "New tab", "msedge.exe"), false);
        row("DevTools", "Chromium", win("Chrome_WidgetWin_1", "DevTools - example.com", "chrome.exe"), false);
        row("Chrome task manager", "Chromium", win("Chrome_WidgetWin_1", "Task Manager - Google Chrome", "chrome.exe"),
            false);
        row("Chrome task manager in Chinese", "Chromium", win("Chrome_WidgetWin_1", "任务管理器 - Google Chrome", "chrome.exe"),
            false);
        row("Chrome below 400 x 300", "Chromium", win("Chrome_WidgetWin_1", "Popup", "chrome.exe", {399, 600}), false);
        row("Chrome at 400 x 300", "Chromium", win("Chrome_WidgetWin_1", "Popup", "chrome.exe", {400, 300}), true);
        row("Chrome without a thick frame", "Chromium",
            with(win("Chrome_WidgetWin_1", "Popup", "chrome.exe"), [](Spec &s) { s.style = kFixedPopup; }), false);
        row("Chrome tool window", "Chromium",
            with(win("Chrome_WidgetWin_1", "Bubble", "chrome.exe"), [](Spec &s) { s.exStyle = WS_EX_TOOLWINDOW; }), false);
        row("DingTalk process prefix", "DingTalk", win("Whatever", "", "dingtalklite.exe"), true);
        row("钉钉 in a Qt 5.15.11 window", "DingTalk", win("Qt51511QWindowIcon", "钉钉", "other.exe"), true);
        row("钉钉 in a plain window", "DingTalk", win("Notepad", "钉钉.txt - 记事本", "notepad.exe"), false);
        row("WeChat store assistant process", "WeChatStore", win("Chrome_WidgetWin_1", "", "微信小店助手.exe"), true);
        row("WeChat store in a browser", "WeChatStore", win("Chrome_WidgetWin_1", "微信小店 - 客服", "chrome.exe"), true);
        row("WeChat store title elsewhere", "WeChatStore", win("Notepad", "微信小店.txt", "notepad.exe"), false);
        row("Agiso by its WinForms class", "Agiso",
            win("WindowsForms10.Window.8.app.0.141b42a_r9_ad1", "拼多多自动发货助手 v3", "helper.exe"), true);
        row("Agiso by its process", "Agiso", win("Main", "拼多多自动发货", "AgisoPdd.exe"), true);
        row("Agiso title elsewhere", "Agiso", win("Main", "拼多多自动发货", "other.exe"), false);
        row("doudian process", "DoudianProcess", win("Chrome_WidgetWin_1", "", "DouDian.exe"), true);
        row("Qianniu process", "QianniuProcess", win("Main", "", "AliWorkbench.exe"), true);
        row("1688 workbench is not the Qianniu process", "QianniuProcess", win("Main", "", "AliWorkbench1688.exe"), false);
        row("1688 process", "1688Process", win("Main", "", "AliWorkbench1688.exe"), true);
        row("Notepad class", "TextEditor", win("Notepad", "a.txt", "notepad.exe"), true);
        row("记事本 title", "TextEditor", win("Window", "无标题 - 记事本", "other.exe"), true);
        row("Scintilla editor class", "TextEditor", win("Scintilla", "x", "other.exe"), true);
        row("browser is no text editor", "TextEditor", win("Chrome_WidgetWin_1", "WhatsApp", "chrome.exe"), false);
    }
    void singleClientDetectors() { check(); }

    // Windows Chromium's engine draws, by each platform's names: on Windows
    // their class; on X11 the browser's own class or its executable (an app
    // started with --class, an Electron app with a class of its own), or
    // the engine's files beside the executable.
    void chromiumEngineWindows_data()
    {
        columns();
        const QByteArray electron =
            installed(QStringLiteral("shopdesk"), {QStringLiteral("icudtl.dat"), QStringLiteral("v8_context_snapshot.bin")})
                .toUtf8();
        const QByteArray icuAlone = installed(QStringLiteral("viewer"), {QStringLiteral("icudtl.dat")}).toUtf8();
        row("Chrome on Windows", "ChromiumEngine", win("Chrome_WidgetWin_1", "客服聊天", "chrome.exe"), true);
        row("an Electron app on Windows", "ChromiumEngine", win("Chrome_WidgetWin_1", "Shop", "ShopDesk.exe"), true);
        row("a CEF app on Windows", "ChromiumEngine", win("CefBrowserWindow", "Shop", "shop.exe"), true);
        row("Chromium on Linux", "ChromiumEngine", win("Chromium", "客服聊天 - Chromium", "/usr/lib/chromium/chromium"),
            true);
        row("Debian's older Chromium", "ChromiumEngine",
            win("Chromium-browser", "客服聊天", "/usr/lib/chromium-browser/chromium-browser"), true);
        row("Chrome on Linux", "ChromiumEngine", win("Google-chrome", "客服聊天", "/opt/google/chrome/chrome"), true);
        row("Edge on Linux", "ChromiumEngine", win("Microsoft-edge", "客服聊天", "/opt/microsoft/msedge/msedge"), true);
        row("a Chromium app with its own class", "ChromiumEngine",
            win("KefuDesk", "客服聊天", "/usr/lib/chromium/chromium"), true);
        row("an Electron app on Linux", "ChromiumEngine", win("ShopDesk", "Shop", electron.constData()), true);
        row("Chrome's class, its process unknown", "ChromiumEngine", win("Google-chrome", "客服聊天", ""), true);
        row("Firefox on Linux", "ChromiumEngine", win("firefox", "客服聊天 — Mozilla Firefox", "/usr/lib/firefox/firefox"),
            false);
        row("a GTK chat client", "ChromiumEngine", win("Pidgin", "Buddy", "/usr/bin/pidgin"), false);
        row("ICU data alone", "ChromiumEngine", win("Viewer", "a.png", icuAlone.constData()), false);
        row("a native Windows client", "ChromiumEngine", win("Notepad", "a.txt", "notepad.exe"), false);
        row("Chromium's window on Linux", "Chromium", win("Chromium", "新标签页 - Chromium", "/usr/lib/chromium/chromium"),
            true);
        row("Chrome's window on Linux", "Chromium", win("Google-chrome", "新标签页 - Google Chrome", "/opt/google/chrome/chrome"),
            true);
        row("Edge on Linux is not Chrome", "Chromium", win("Microsoft-edge", "New tab", "/opt/microsoft/msedge/msedge"),
            false);
        row("WhatsApp in Chrome on Linux", "WhatsAppWeb", win("Google-chrome", "WhatsApp - Google Chrome", "/opt/google/chrome/chrome"),
            true);
        row("WhatsApp in Firefox on Linux", "WhatsAppWeb", win("firefox", "WhatsApp — Mozilla Firefox", "/usr/lib/firefox/firefox"),
            true);
    }
    void chromiumEngineWindows() { check(); }

    void weChat_data()
    {
        columns();
        row("main window", "WeChat", win("WeChatMainWndForPC", "微信", "WeChat.exe"), true);
        row("Qt client main window", "WeChat", win("Qt51514QWindowIcon", "微信", "Weixin.exe"), true);
        row("picture viewer of the Qt client", "WeChat", win("Qt51514QWindowIcon", "图片和视频", "Weixin.exe"), false);
        row("viewer title in a chat window", "WeChat", win("ChatWnd", "图片和视频", "WeChat.exe"), true);
        row("tool window", "WeChat",
            with(win("Qt51514QWindowIcon", "微信", "Weixin.exe"), [](Spec &s) { s.exStyle = WS_EX_TOOLWINDOW; }), false);
        row("shadow class", "WeChat", win("Qt51514QWindowDropShadow", "微信", "Weixin.exe"), false);
        row("notes window of the browser host", "WeChat", win("Chrome_WidgetWin_0", "notes", "WeChatAppEx.exe"), true);
        row("mini program in the browser host", "WeChat", win("Chrome_WidgetWin_0", "小程序", "WeChatAppEx.exe"), false);
        row("browser class in WeChat", "WeChat", win("Chrome_WidgetWin_1", "微信", "WeChat.exe"), false);
        row("not a WeChat process", "WeChat", win("WeChatMainWndForPC", "微信", "chrome.exe"), false);
        row("unreadable process", "WeChat", win("WeChatMainWndForPC", "微信", ""), false);
        row("no main mark", "WeChat", win("SettingsWnd", "设置", "WeChat.exe"), false);
        row("title compared with case", "WeChat", win("SettingsWnd", "wechat", "WeChat.exe"), false);
    }
    void weChat() { check(); }

    void merchantWorkbenches_data()
    {
        columns();
        const Spec pdd = win("g_wszPDDWindowClass", "拼多多工作台", "PddWorkbench.exe");
        row("Pinduoduo workbench", "Pinduoduo", pdd, true);
        row("Pinduoduo reminder dialog", "Pinduoduo", win("MsgRemindDlg", "消息", "PddWorkbench.exe"), false);
        row("Pinduoduo shadow", "Pinduoduo", win("PerryShadowWnd", "", "PddWorkbench.exe"), false);
        row("Pinduoduo menu", "Pinduoduo", win("#32768", "", "PddWorkbench.exe"), false);
        row("Pinduoduo float tip", "Pinduoduo", win("PDDTip", "InstillConceptFloatTip", "PddWorkbench.exe"), false);
        row("Pinduoduo 300 x 500 too narrow", "Pinduoduo", with(pdd, [](Spec &s) { s.size = {300, 500}; }), false);
        row("Pinduoduo 320 x 240", "Pinduoduo", with(pdd, [](Spec &s) { s.size = {320, 240}; }), true);
        row("Pinduoduo in a browser by title", "Pinduoduo", win("Chrome_WidgetWin_1", "拼多多商家后台", "chrome.exe"), true);
        row("Agiso is never Pinduoduo", "Pinduoduo", win("Main", "拼多多自动发货助手", "AgisoPdd.exe"), false);
        row("Jingdong workbench", "Jingdong", win("Qt5QWindowIcon", "京麦工作台", "JMWorkStation.exe"), true);
        row("Jingdong popup class", "Jingdong", win("Qt5QWindowPopupDropShadow", "", "JMWorkStation.exe"), false);
        row("Jingdong reminder title", "Jingdong", win("Qt5QWindowIcon", "新消息提醒", "jingmai.exe"), false);
        row("Jingdong without a Qt icon class", "Jingdong", win("Chrome_WidgetWin_1", "京麦", "JMWorkStation.exe"), false);
        row("Qt window of another process", "Jingdong", win("Qt5QWindowIcon", "京麦", "other.exe"), false);
        const Spec qianniu =
            with(win("Qt5QWindowIcon", "接待中心", "AliWorkbench.exe"), [](Spec &s) { s.child = "Qt5QWindowIcon|千牛工作台"; });
        row("Qianniu 1200 x 800 with the workbench child", "Qianniu", qianniu, true);
        row("Qianniu child text without the reception title", "Qianniu",
            with(qianniu, [](Spec &s) { s.title.clear(); }), true);
        row("Qianniu 500 x 300 notification", "Qianniu", with(qianniu, [](Spec &s) { s.size = {500, 300}; }), false);
        row("Qianniu 700 x 650 Qt window", "Qianniu", with(qianniu, [](Spec &s) { s.size = {700, 650}; }), false);
        row("Qianniu popup title", "Qianniu", with(qianniu, [](Spec &s) { s.title = "消息提醒"; }), false);
        row("large ordinary AliWorkbench window", "Qianniu", win("AliMainFrame", "千牛", "AliWorkbench.exe"), true);
        row("large AliWorkbench tool window", "Qianniu",
            with(win("AliMainFrame", "千牛", "AliWorkbench.exe"), [](Spec &s) { s.exStyle = WS_EX_TOOLWINDOW; }), false);
        row("1688 workbench is not Qianniu", "Qianniu",
            with(qianniu, [](Spec &s) { s.process = "AliWorkbench1688.exe"; }), false);
        row("1688 workbench", "1688",
            with(win("Qt5QWindowIcon", "", "AliWorkbench1688.exe"), [](Spec &s) { s.child = "Qt5QWindowIcon|1688商家版"; }),
            true);
        row("1688 Qt window without its text, 900 x 650", "1688",
            with(win("Qt5QWindowIcon", "", "AliWorkbench1688.exe"), [](Spec &s) { s.size = {900, 650}; }), false);
    }
    void merchantWorkbenches() { check(); }

    void dockHandlerTests_data()
    {
        columns();
        row("QQ chat with a contact", "QQChat", win("Chrome_WidgetWin_1", "张三", "QQ.exe"), true);
        row("QQ login window", "QQChat", win("Chrome_WidgetWin_1", "QQ登录", "QQ.exe"), false);
        row("QQ welcome anywhere in the title", "QQChat", win("Chrome_WidgetWin_1", "Say welcome", "QQ.exe"), false);
        row("QQ group named after a qr code", "QQChat", win("Chrome_WidgetWin_1", "Qr爱好者", "QQ.exe"), false);
        row("QQ window without title", "QQChat", win("Chrome_WidgetWin_1", "", "QQ.exe"), true);
        row("Feige main window", "Feige", win("Chrome_WidgetWin_1", "抖店飞鸽", "doudian.exe"), true);
        row("Feige fixed-frame notification", "Feige",
            with(win("Chrome_WidgetWin_1", "新消息", "doudian.exe"), [](Spec &s) { s.style = kFixedPopup; }), false);
        row("Feige title elsewhere", "Feige", win("Chrome_WidgetWin_1", "抖店飞鸽", "chrome.exe"), false);
        row("Kwaishop workbench", "Kwaishop", win("Chrome_WidgetWin_1", "", "Miolan客服工作台.exe"), true);
        row("Kwaishop fixed frame", "Kwaishop",
            with(win("Chrome_WidgetWin_1", "", "Miolan客服工作台.exe"), [](Spec &s) { s.style = kFixedPopup; }), false);
        row("own window is no Kwaishop", "Kwaishop", win("Chrome_WidgetWin_1", "", "self:Miolan客服工作台.exe"), false);
        const Spec qianfan = win("Chrome_WidgetWin_1", "千帆", "千帆客服工作台.exe", {1280, 800});
        row("Xiaohongshu workbench", "Xiaohongshu", qianfan, true);
        row("Xiaohongshu 320 x 120 notification", "Xiaohongshu", with(qianfan, [](Spec &s) { s.size = {320, 120}; }),
            false);
        row("Xiaohongshu new message popup", "Xiaohongshu",
            with(qianfan, [](Spec &s) { s.title = "新消息"; s.size = {900, 600}; }), false);
        row("Xiaohongshu qianfan kefu process", "Xiaohongshu", with(qianfan, [](Spec &s) { s.process = "QianFanKeFu.exe"; }),
            true);
        row("qianfan alone is no workbench process", "Xiaohongshu",
            with(qianfan, [](Spec &s) { s.process = "qianfan.exe"; s.title = "Home"; }), false);
        row("Xiaohongshu in a browser", "Xiaohongshu", win("Chrome_WidgetWin_1", "小红书 - 千帆", "chrome.exe", {1400, 900}),
            true);
        row("Xiaohongshu in a browser, 1400 x 450", "Xiaohongshu",
            win("Chrome_WidgetWin_1", "小红书", "chrome.exe", {1400, 450}), false);
        row("Xiaohongshu in a browser without thick frame", "Xiaohongshu",
            with(win("Chrome_WidgetWin_1", "小红书", "chrome.exe", {1400, 900}), [](Spec &s) { s.style = kFixedPopup; }),
            false);
        row("minimised Xiaohongshu", "Xiaohongshu", with(qianfan, [](Spec &s) { s.iconic = true; }), false);
        row("Dongdong client", "Dongdong", win("Main", "东东电竞", "DongdongEsports.exe"), true);
        row("Dongdong 599 x 800", "Dongdong", win("Main", "东东电竞", "DongdongEsports.exe", {599, 800}), false);
        row("owned Dongdong window", "Dongdong",
            with(win("Main", "东东电竞", "DongdongEsports.exe"), [](Spec &s) { s.owned = true; }), false);
        row("minimised Dongdong window", "Dongdong",
            with(win("Main", "东东电竞", "DongdongEsports.exe"), [](Spec &s) { s.iconic = true; }), false);
        row("Dongdong on the web", "Dongdong", win("Chrome_WidgetWin_1", "东东电竞 - 首页", "chrome.exe"), true);
        const Spec store = win("Chrome_WidgetWin_1", "微信小店助手", "微信小店助手.exe");
        row("WeChat store main window", "WeChatStoreMain", store, true);
        row("WeChat store 新进线 window", "WeChatStoreMain", with(store, [](Spec &s) { s.title = "3 位新进线"; }), false);
        row("WeChat store popup without thick frame", "WeChatStoreMain",
            with(store, [](Spec &s) {
                s.size = {360, 160};
                s.style = kFixedPopup;
                s.child = "Chrome_RenderWidgetHostHWND|Chrome Legacy Window";
            }),
            false);
        row("WeChat store small popup not judged by size", "WeChatStoreMain",
            with(store, [](Spec &s) {
                s.size = {110, 160};
                s.style = kFixedPopup;
                s.child = "Chrome_RenderWidgetHostHWND|Chrome Legacy Window";
            }),
            true);
        row("WeChat store window with an owner", "WeChatStoreMain",
            with(store, [](Spec &s) {
                s.owned = true;
                s.child = "Chrome_RenderWidgetHostHWND|Chrome Legacy Window";
            }),
            false);
        row("WeChat store legacy window title", "WeChatStoreMain",
            with(store, [](Spec &s) { s.title = "Chrome Legacy Window"; }), false);
    }
    void dockHandlerTests() { check(); }

    void combinedTests_data()
    {
        columns();
        row("Qt window titled Telegram elsewhere is no supported chat", "Supported",
            win("Qt5QWindowIcon", "Telegram", "other.exe"), false);
        row("Telegram process", "Supported", win("Qt51517QWindowIcon", "Telegram", "Telegram.exe"), true);
        row("WeChat", "Supported", win("WeChatMainWndForPC", "微信", "WeChat.exe"), true);
        row("Pinduoduo", "Supported", win("g_wszPDDWindowClass", "拼多多工作台", "PddWorkbench.exe"), true);
        row("Jingdong", "Supported", win("Qt5QWindowIcon", "京麦", "JMWorkStation.exe"), true);
        row("WhatsApp in Edge", "Supported", win("Chrome_WidgetWin_1", "WhatsApp", "msedge.exe"), true);
        row("Chrome tab", "Supported", win("Chrome_WidgetWin_1", "新标签页", "chrome.exe"), false);
        row("Notepad", "Supported", win("Notepad", "a.txt - 记事本", "notepad.exe"), false);
        row("Dongdong is no supported chat", "Supported", win("Main", "东东电竞", "DongdongEsports.exe"), false);
        row("own window is not supported", "Supported", win("Qt6QWindowIcon", "Tivra", "self"), false);
        row("own window is own", "OwnOrSupported", win("Qt6QWindowIcon", "Tivra", "self"), true);
        row("chat window is own or supported", "OwnOrSupported", win("WeWorkWindow", "企业微信", "WXWork.exe"), true);
        row("WeChat process is dockable", "Dockable", win("SettingsWnd", "设置", "Weixin.exe"), true);
        row("Dongdong is dockable", "Dockable", win("Main", "东东电竞", "DongdongEsports.exe"), true);
        row("Pinduoduo is not dockable", "Dockable", win("g_wszPDDWindowClass", "拼多多工作台", "PddWorkbench.exe"), false);
        row("Qianniu is not dockable", "Dockable",
            with(win("Qt5QWindowIcon", "接待中心", "AliWorkbench.exe"), [](Spec &s) { s.child = "Qt5QWindowIcon|千牛工作台"; }),
            false);
    }
    void combinedTests() { check(); }

    void classification_data()
    {
        QTest::addColumn<Spec>("window");
        QTest::addColumn<int>("kind");
        QTest::newRow("notepad") << win("Notepad", "a.txt - 记事本", "notepad.exe") << 1;
        QTest::newRow("console") << win("ConsoleWindowClass", "cmd", "conhost.exe") << 1;
        QTest::newRow("word by class") << win("OpusApp", "报告", "WINWORD.EXE") << 2;
        QTest::newRow("WPS by title") << win("Qt5QWindowIcon", "报告.docx - WPS Office", "wps.exe") << 2;
        QTest::newRow("Kingsoft docs title") << win("Chrome_WidgetWin_1", "金山文档", "chrome.exe") << 2;
        QTest::newRow("document title") << win("Main", "Document1", "other.exe") << 2;
        QTest::newRow("WhatsApp title") << win("ApplicationFrameWindow", "WhatsApp", "ApplicationFrameHost.exe") << 3;
        QTest::newRow("Chrome class") << win("Chrome_WidgetWin_1", "新标签页", "chrome.exe") << 3;
        QTest::newRow("Firefox title") << win("Main", "Mozilla Firefox", "firefox.exe") << 3;
        QTest::newRow("a chat client") << win("WeChatMainWndForPC", "微信", "WeChat.exe") << 0;
    }
    void classification()
    {
        QFETCH(Spec, window);
        QFETCH(int, kind);
        FakePlatform fake;
        ScopedPlatform use(fake);
        QCOMPARE(WindowManager::classifyWindowKind(build(fake, window, 6200)), kind);
    }

    void readers()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const WindowId w = build(fake, win("WeChatMainWndForPC", "微信", "WeChat.exe"), 6300);
        const WindowInfo info = WindowManager::getWindowInfo(w);
        QVERIFY(info.valid);
        QCOMPARE(info.hwnd, w);
        QCOMPARE(info.className, QStringLiteral("WeChatMainWndForPC"));
        QCOMPARE(info.title, QStringLiteral("微信"));
        QCOMPARE(info.processName, QStringLiteral("WeChat.exe"));
        QCOMPARE(info.processId, ProcessId(6300));

        // A process that cannot be opened has no name; the rest is read.
        const WindowId hidden = build(fake, win("WeWorkWindow", "企业微信", ""), 6310);
        QCOMPARE(WindowManager::getProcessName(hidden), QString());
        QVERIFY(WindowManager::isWeComWindow(hidden));

        // Titles beyond 16,384 characters count as empty.
        const WindowId longTitle = build(fake, win("Notepad", "", "notepad.exe"), 6320);
        fake.setWindowTitle(longTitle, QString(16385, QLatin1Char('x')));
        QCOMPARE(WindowManager::getWindowTitle(longTitle), QString());
        fake.setWindowTitle(longTitle, QString(16384, QLatin1Char('x')));
        QCOMPARE(WindowManager::getWindowTitle(longTitle).size(), 16384);

        // A child's root is its top-level window; a destroyed window has none.
        const WindowId child = fake.window().cls("Edit").parent(w).pid(6300).style(WS_CHILD | WS_VISIBLE).add();
        QCOMPARE(WindowManager::getRootWindow(child), w);
        fake.destroyWindow(w);
        QCOMPARE(WindowManager::getRootWindow(w), WindowId(0));
        QVERIFY(!WindowManager::getWindowInfo(w).valid);
        QVERIFY(!WindowManager::isWeChatWindow(w));
    }

    void nullHandleIsNeverAnything()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        for (auto it = detectors().cbegin(); it != detectors().cend(); ++it)
            QVERIFY2(!it.value()(manager, 0), qPrintable(it.key()));
        QCOMPARE(WindowManager::getWindowClassName(0), QString());
        QCOMPARE(WindowManager::getWindowTitle(0), QString());
        QCOMPARE(WindowManager::getProcessName(0), QString());
        QVERIFY(!WindowManager::getWindowInfo(0).valid);
        QCOMPARE(WindowManager::getRootWindow(0), WindowId(0));
        QCOMPARE(WindowManager::classifyWindowKind(0), 0);
        QVERIFY(!WindowManager::hasChildWindowWithText(0, QStringLiteral("x")));
    }

    void childTextSearches()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const WindowId top = build(fake, win("Qt5QWindowIcon", "接待中心", "AliWorkbench.exe"), 6400);
        const WindowId panel = fake.window().cls("Panel").parent(top).pid(6400).style(WS_CHILD | WS_VISIBLE).add();
        fake.window().cls("Label").title(QStringLiteral("欢迎使用千牛工作台")).parent(panel).pid(6400).style(WS_CHILD).add();
        // The text sits on a grandchild: only the descendant search finds it.
        QVERIFY(!WindowManager::hasChildWindowWithText(top, QStringLiteral("千牛工作台")));
        QVERIFY(WindowManager::hasDescendantWindowWithText(top, QStringLiteral("千牛工作台")));
        QVERIFY(WindowManager::hasChildWindowWithText(panel, QStringLiteral("千牛工作台")));
        QVERIFY(!WindowManager::hasDescendantWindowWithText(top, QString()));
    }

    void jingdongAnswerIsKeptFor500ms()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        const WindowId w = build(fake, win("Qt5QWindowIcon", "京麦", "JMWorkStation.exe"), 6500);
        const WindowId child = fake.window().cls("Edit").parent(w).pid(6500).style(WS_CHILD | WS_VISIBLE).add();
        QVERIFY(manager.isJingdongWindow(w));
        fake.setWindowTitle(w, QStringLiteral("新消息提醒"));
        fake.advance(499);
        // Same root (also through a child): the cached answer, title unread.
        QVERIFY(manager.isJingdongWindow(child));
        fake.advance(1);
        QVERIFY(!manager.isJingdongWindow(w));
        // A false answer is cached too.
        fake.setWindowTitle(w, QStringLiteral("京麦"));
        QVERIFY(!manager.isJingdongWindow(w));
        fake.advance(500);
        QVERIFY(manager.isJingdongWindow(w));
    }

    void detectorsRunOnAWorkerThread()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager manager;
        QList<WindowId> windows;
        windows << build(fake, win("WeChatMainWndForPC", "微信", "WeChat.exe"), 6600)
                << build(fake, win("Qt5QWindowIcon", "京麦", "JMWorkStation.exe"), 6610)
                << build(fake, win("g_wszPDDWindowClass", "拼多多工作台", "PddWorkbench.exe"), 6620)
                << build(fake, win("Chrome_WidgetWin_1", "小红书", "chrome.exe", {1400, 900}), 6630)
                << build(fake, win("Notepad", "a.txt", "notepad.exe"), 6640);
        auto verdicts = [&] {
            QStringList out;
            for (WindowId w : windows)
                out << QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(manager.isSupportedChatWindow(w))
                           .arg(manager.isDockableChatWindow(w))
                           .arg(manager.isXiaohongshuWindow(w))
                           .arg(WindowManager::classifyWindowKind(w))
                           .arg(manager.isOwnOrSupportedChatWindow(w));
            return out;
        };
        const QStringList onGui = verdicts();
        QStringList onWorkers[2];
        QThread *a = QThread::create([&] { onWorkers[0] = verdicts(); });
        QThread *b = QThread::create([&] { onWorkers[1] = verdicts(); });
        a->start();
        b->start();
        QVERIFY(a->wait(30000));
        QVERIFY(b->wait(30000));
        delete a;
        delete b;
        QCOMPARE(onWorkers[0], onGui);
        QCOMPARE(onWorkers[1], onGui);
        QCOMPARE(onGui.value(0), QStringLiteral("1 1 0 0 1"));
        QCOMPARE(onGui.value(4), QStringLiteral("0 0 0 1 0"));
    }

    void weChatAuxiliaryWindows_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("title");
        QTest::addColumn<quint32>("style");
        QTest::addColumn<bool>("tool");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("auxiliary");
        const quint32 popup = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_THICKFRAME;
        QTest::newRow("chat window") << QStringLiteral("ChatWnd") << QStringLiteral("张三") << kAppStyle << false << QSize(800, 600) << false;
        QTest::newRow("tool window") << QStringLiteral("ChatWnd") << QStringLiteral("张三") << kAppStyle << true << QSize(800, 600) << true;
        QTest::newRow("main-titled popup style") << QStringLiteral("Qt51514QWindowIcon") << QStringLiteral(" WeChat ") << popup << false
                                                 << QSize(900, 700) << true;
        QTest::newRow("small window titled 微信") << QStringLiteral("Qt51514QWindowIcon") << QStringLiteral("微信") << kAppStyle << false
                                                << QSize(380, 500) << true;
        QTest::newRow("微信 at 380 x 600") << QStringLiteral("Qt51514QWindowIcon") << QStringLiteral("微信") << kAppStyle << false << QSize(380, 600)
                                         << false;
        QTest::newRow("image preview") << QStringLiteral("imagepreview") << QStringLiteral("x") << kAppStyle << false << QSize(800, 600) << true;
        QTest::newRow("tooltip class") << QStringLiteral("Qt5ToolTipWnd") << QStringLiteral("") << kAppStyle << false << QSize(80, 20) << true;
        QTest::newRow("picture viewer") << QStringLiteral("Qt51514QWindowIcon") << QStringLiteral("photos and videos") << kAppStyle << false
                                        << QSize(800, 600) << true;
        QTest::newRow("dialog is not auxiliary") << QStringLiteral("#32770") << QStringLiteral("设置") << kAppStyle << false << QSize(500, 400)
                                                 << false;
    }
    void weChatAuxiliaryWindows()
    {
        QFETCH(QString, className);
        QFETCH(QString, title);
        QFETCH(quint32, style);
        QFETCH(bool, tool);
        QFETCH(QSize, size);
        QFETCH(bool, auxiliary);
        WeChatWindowSnapshot s;
        s.className = className;
        s.title = title;
        s.style = style;
        s.isToolWindow = tool;
        s.width = size.width();
        s.height = size.height();
        QCOMPARE(WeChatDockHandler::isAuxiliaryWindow(s), auxiliary);
    }

    void esportsNames()
    {
        QVERIFY(!DongdongDockHandler::isEsportsWindow(QString()));
        QVERIFY(DongdongDockHandler::isEsportsWindow(QStringLiteral("dongdongesports.exe")));
        QVERIFY(DongdongDockHandler::isEsportsWindow(QStringLiteral("东东电竞.exe")));
        QVERIFY(!DongdongDockHandler::isEsportsWindow(QStringLiteral("JMWorkStation.exe")));
    }
};

TIVRA_TEST_MAIN_GUI(TestWindowDetectors)

#include "tst_windowdetectors.moc"
