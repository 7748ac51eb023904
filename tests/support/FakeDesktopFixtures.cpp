#include "support/FakeDesktopFixtures.h"

#include "platform/Win32Constants.h"

#include <QCoreApplication>

namespace tivra::testing::desk {

namespace w32 = platform::w32;

namespace {

struct Layout
{
    const char *name;
    const char *image;
    const char *cls;
    const char *title;
    bool renderChild;  // Chromium-based: typing goes to a "Chrome_RenderWidgetHostHWND" child
};

Layout layoutOf(Client client)
{
    switch (client) {
    case Client::WeChat:
        return {"WeChat", "C:/Program Files/Tencent/WeChat/WeChat.exe", "WeChatMainWndForPC", "微信", false};
    case Client::Weixin:
        return {"Weixin", "C:/Program Files/Tencent/Weixin/Weixin.exe", "Qt51514QWindowIcon", "微信", false};
    case Client::WeChatChat:
        return {"WeChatChat", "C:/Program Files/Tencent/WeChat/WeChat.exe", "ChatWnd", "文件传输助手", false};
    case Client::QQ:
        return {"QQ", "C:/Program Files/Tencent/QQNT/QQ.exe", "Chrome_WidgetWin_1", "QQ", true};
    case Client::WeCom:
        return {"WeCom", "C:/Program Files/WXWork/WXWork.exe", "WeWorkWindow", "企业微信", false};
    case Client::DingTalk:
        return {"DingTalk", "C:/Program Files/DingDing/main/current/DingTalk.exe", "Qt51511QWindowIcon", "钉钉", false};
    case Client::Telegram:
        return {"Telegram", "C:/Users/agent/AppData/Roaming/Telegram Desktop/Telegram.exe", "Qt51517QWindowIcon", "Telegram", false};
    case Client::WhatsAppDesktop:
        return {"WhatsAppDesktop", "C:/Windows/System32/ApplicationFrameHost.exe", "ApplicationFrameWindow", "WhatsApp", false};
    case Client::WhatsAppWeb:
        return {"WhatsAppWeb", "C:/Program Files/Google/Chrome/Application/chrome.exe", "Chrome_WidgetWin_1", "WhatsApp", true};
    case Client::Qianniu:
        return {"Qianniu", "C:/Program Files/AliWorkbench/AliWorkbench.exe", "Qt5QWindowIcon", "接待中心", false};
    case Client::Pinduoduo:
        return {"Pinduoduo", "C:/Program Files/PddWorkbench/PddWorkbench.exe", "g_wszPDDWindowClass", "拼多多工作台", false};
    case Client::Feige:
        return {"Feige", "C:/Program Files/doudian/doudian.exe", "Chrome_WidgetWin_1", "抖店飞鸽", true};
    case Client::Chrome:
        return {"Chrome", "C:/Program Files/Google/Chrome/Application/chrome.exe", "Chrome_WidgetWin_1", "新标签页", true};
    case Client::Notepad:
        return {"Notepad", "C:/Windows/System32/notepad.exe", "Notepad", "无标题 - 记事本", false};
    case Client::Jingmai:
        return {"Jingmai", "C:/Program Files/JM/JMWorkStation.exe", "Qt5152QWindowIcon", "京麦工作台", false};
    case Client::Qianfan:
        return {"Qianfan", "C:/Program Files/千帆客服工作台/千帆客服工作台.exe", "Chrome_WidgetWin_1", "千帆客服工作台", true};
    case Client::WeChatStore:
        return {"WeChatStore", "C:/Program Files/Tencent/微信小店助手/微信小店助手.exe", "Chrome_WidgetWin_1", "微信小店助手", true};
    case Client::DoudianWorkbench:
        return {"DoudianWorkbench", "C:/Program Files/doudian/doudian.exe", "Chrome_WidgetWin_1", "抖店工作台", true};
    }
    return {"", "", "", "", false};
}

} // namespace

QString clientName(Client client)
{
    return QString::fromUtf8(layoutOf(client).name);
}

QString clientImage(Client client)
{
    return QString::fromUtf8(layoutOf(client).image);
}

ChatClient addClient(FakePlatform &fake, Client client, const WinRect &rect, ProcessId pid)
{
    const Layout layout = layoutOf(client);
    ChatClient out;
    out.client = client;
    out.pid = pid ? pid : 5000 + 16 * static_cast<ProcessId>(client);
    out.tid = out.pid + 4;
    // The client area: below a 32 px title bar inside 1 px borders, as these clients draw their own frames.
    const WinRect clientArea{rect.left + 1, rect.top + 32, rect.right - 1, rect.bottom - 1};
    out.window = fake.window()
                     .cls(QString::fromUtf8(layout.cls))
                     .title(QString::fromUtf8(layout.title))
                     .process(QString::fromUtf8(layout.image), out.pid)
                     .thread(out.tid)
                     .rect(rect)
                     .client(clientArea)
                     .add();
    out.input = out.window;
    if (layout.renderChild) {
        // The web contents, as Chromium hosts them.
        out.input = fake.window()
                        .cls(QStringLiteral("Chrome_RenderWidgetHostHWND"))
                        .title(QStringLiteral("Chrome Legacy Window"))
                        .pid(out.pid)
                        .thread(out.tid)
                        .style(w32::WS_CHILD | w32::WS_VISIBLE)
                        .parent(out.window)
                        .rect(clientArea)
                        .add();
    }
    if (client == Client::Qianniu) {
        fake.window()
            .cls(QStringLiteral("Qt5QWindowIcon"))
            .title(QStringLiteral("千牛工作台"))
            .pid(out.pid)
            .thread(out.tid)
            .style(w32::WS_CHILD | w32::WS_VISIBLE)
            .parent(out.window)
            .rect({rect.left + 1, rect.top + 1, rect.right - 1, rect.top + 32})
            .add();
    }
    out.chat = &fake.chatInput(out.window);
    return out;
}

WindowId addOwnWindow(FakePlatform &fake, const QString &title, const WinRect &rect)
{
    const ProcessId self = fake.fakeSystem().currentProcessId();
    return fake.window()
        .cls(QStringLiteral("Qt6QWindowIcon"))
        .title(title)
        .process(QCoreApplication::applicationFilePath(), self)
        .thread(self)
        .rect(rect)
        .add();
}

WindowId addDesktopShell(FakePlatform &fake)
{
    const WindowId desktop = fake.window()
                                 .cls(QStringLiteral("Progman"))
                                 .title(QStringLiteral("Program Manager"))
                                 .process(QStringLiteral("C:/Windows/explorer.exe"), 900)
                                 .thread(904)
                                 .style(w32::WS_POPUP | w32::WS_CLIPSIBLINGS | w32::WS_CLIPCHILDREN)
                                 .rect({0, 0, 1920, 1080})
                                 .add();
    fake.window()
        .cls(QStringLiteral("Shell_TrayWnd"))
        .process(QStringLiteral("C:/Windows/explorer.exe"), 900)
        .thread(904)
        .style(w32::WS_POPUP | w32::WS_CLIPSIBLINGS | w32::WS_CLIPCHILDREN)
        .exStyle(w32::WS_EX_TOOLWINDOW | w32::WS_EX_TOPMOST)
        .rect({0, 1040, 1920, 1080})
        .add();
    fake.setShellWindow(desktop);
    return desktop;
}

QVector<platform::InputRecord> chord(std::initializer_list<quint32> vks)
{
    QVector<platform::InputRecord> batch;
    for (quint32 vk : vks) {
        platform::InputRecord r;
        r.type = platform::InputRecord::Keyboard;
        r.key.vk = static_cast<quint16>(vk);
        batch.append(r);
    }
    for (auto it = std::rbegin(vks); it != std::rend(vks); ++it) {
        platform::InputRecord r;
        r.type = platform::InputRecord::Keyboard;
        r.key.vk = static_cast<quint16>(*it);
        r.key.flags = w32::KEYEVENTF_KEYUP;
        batch.append(r);
    }
    return batch;
}

QVector<platform::InputRecord> keyTap(quint32 vk)
{
    return chord({vk});
}

QVector<platform::InputRecord> clickAt(FakePlatform &fake, QPoint screen)
{
    const WinRect primary = fake.windows().screenMetrics().primary;
    platform::InputRecord move;
    move.type = platform::InputRecord::Mouse;
    move.mouse.flags = w32::MOUSEEVENTF_MOVE | w32::MOUSEEVENTF_ABSOLUTE;
    move.mouse.dx = primary.width() > 0 ? static_cast<qint32>(qint64(screen.x() - primary.left) * 65535 / primary.width()) : 0;
    move.mouse.dy = primary.height() > 0 ? static_cast<qint32>(qint64(screen.y() - primary.top) * 65535 / primary.height()) : 0;
    platform::InputRecord down;
    down.type = platform::InputRecord::Mouse;
    down.mouse.flags = w32::MOUSEEVENTF_LEFTDOWN;
    platform::InputRecord up;
    up.type = platform::InputRecord::Mouse;
    up.mouse.flags = w32::MOUSEEVENTF_LEFTUP;
    return {move, down, up};
}

std::shared_ptr<int> textOnlyReadAt(FakePlatform &fake, WindowId window, qint64 ms)
{
    auto reads = std::make_shared<int>(0);
    const ProcessId pid = fake.windows().threadProcess(window).pid;
    fake.at(ms, [&fake, pid, reads] {
        static_cast<platform::testing::FakeClipboard &>(fake.clipboard()).contentRead({pid, true, false});
        ++*reads;
    });
    return reads;
}

} // namespace tivra::testing::desk
