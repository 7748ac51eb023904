#pragma once

// Ready-made windows of the chat clients for the fake desktop, the program's
// own windows, small input helpers and a journal comparison for QtTest.
//
//   FakePlatform fake;
//   ScopedPlatform use(fake);
//   const desk::ChatClient wechat = desk::addClient(fake, desk::Client::WeChat);
//   ... wechat.window, wechat.pid, wechat.chat->messageTexts() ...

#include "platform/fake/FakePlatform.h"

#include <QTest>

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace tivra::testing::desk {

using platform::ProcessId;
using platform::ThreadId;
using platform::WindowId;
using platform::WinRect;
using platform::testing::FakeChatInput;
using platform::testing::FakePlatform;

enum class Client {
    WeChat,           // WeChat.exe, "WeChatMainWndForPC", "微信"
    Weixin,           // Weixin.exe (the Qt-based client), "Qt51514QWindowIcon", "微信"
    WeChatChat,       // a detached conversation window of WeChat.exe, "ChatWnd"
    QQ,               // QQ.exe (Chromium-based), "Chrome_WidgetWin_1", "QQ"
    WeCom,            // WXWork.exe, "WeWorkWindow", "企业微信"
    DingTalk,         // DingTalk.exe, "Qt51511QWindowIcon", "钉钉"
    Telegram,         // Telegram.exe, "Qt51517QWindowIcon", "Telegram"
    WhatsAppDesktop,  // ApplicationFrameHost.exe, "ApplicationFrameWindow", "WhatsApp"
    WhatsAppWeb,      // chrome.exe, "Chrome_WidgetWin_1", "WhatsApp"
    Qianniu,          // AliWorkbench.exe, "Qt5QWindowIcon", "接待中心", child text "千牛工作台"
    Pinduoduo,        // PddWorkbench.exe, "g_wszPDDWindowClass", "拼多多工作台"
    Feige,            // doudian.exe (the Douyin shop workbench), "Chrome_WidgetWin_1", "抖店飞鸽"
    Chrome,           // chrome.exe, "Chrome_WidgetWin_1", a plain browser tab
    Notepad,          // notepad.exe, "Notepad", "无标题 - 记事本"
    Jingmai,          // JMWorkStation.exe (Jingmai with Dongdong), "Qt5152QWindowIcon", "京麦工作台"
    Qianfan,          // 千帆客服工作台.exe (Xiaohongshu), "Chrome_WidgetWin_1", "千帆客服工作台"
    WeChatStore,      // 微信小店助手.exe, "Chrome_WidgetWin_1", "微信小店助手"
    DoudianWorkbench, // doudian.exe as the shop's workbench window, "Chrome_WidgetWin_1", "抖店工作台"
};

struct ChatClient
{
    Client client = Client::WeChat;
    WindowId window = 0;  // the top-level window
    WindowId input = 0;   // where typing goes: a render widget child for Chromium-based clients, else the window
    ProcessId pid = 0;
    ThreadId tid = 0;
    FakeChatInput *chat = nullptr;
};

QString clientName(Client client);
// The process image path the fixture gives the client.
QString clientImage(Client client);
// Adds the client's main window on top of the Z order, visible, with a chat
// input. pid 0 picks the client's own default (distinct per client).
ChatClient addClient(FakePlatform &fake, Client client, const WinRect &rect = {100, 100, 1300, 900}, ProcessId pid = 0);
// A window of this program as another program would see it (own process and
// GUI thread, Qt's class), for tests without a real QWindow.
WindowId addOwnWindow(FakePlatform &fake, const QString &title, const WinRect &rect = {0, 0, 400, 600});
// Shell windows of the desktop: "Progman" (the desktop) and "Shell_TrayWnd" (the task bar).
WindowId addDesktopShell(FakePlatform &fake);

// At virtual time ms, a read of the clipboard's content by window's process
// that took what it offers but no picture, heard on its own (a browser's
// first read of one paste, the rest of which comes later). The number of
// such reads made so far.
std::shared_ptr<int> textOnlyReadAt(FakePlatform &fake, WindowId window, qint64 ms);

// Key records: each key down in order, then each up in reverse order.
QVector<platform::InputRecord> chord(std::initializer_list<quint32> vks);
QVector<platform::InputRecord> keyTap(quint32 vk);
// A 3-record click at a screen point over the primary screen (move absolute, down, up).
QVector<platform::InputRecord> clickAt(FakePlatform &fake, QPoint screen);

} // namespace tivra::testing::desk

// Compares a journal slice with expected lines; on a mismatch fails the test
// printing both timelines.
#define TIVRA_COMPARE_JOURNAL(actual, expected)                                                              \
    do {                                                                                                     \
        QString journalReport_;                                                                              \
        if (!tivra::platform::testing::matchJournal((actual), (expected), &journalReport_))                 \
            QFAIL(qPrintable(journalReport_));                                                               \
    } while (false)
