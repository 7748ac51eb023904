#pragma once

#include "dock/DockHandler.h"

#include <QString>
#include <QtGlobal>

// What the WeChat window tests look at of one window.
struct WeChatWindowSnapshot
{
    QString className;
    QString title;
    bool isToolWindow = false;  // WS_EX_TOOLWINDOW in the extended style
    quint32 style = 0;          // GWL_STYLE
    int width = 0;              // 0 when the rectangle cannot be read
    int height = 0;
};

// WeChat: the dock attaches only to windows in which the agent chats (the
// main window, stand-alone conversations, the notes page of its browser
// process), never to viewers, login, settings, pickers, tool tips or shadows.
// The static tests only read windows and run on any thread.
class WeChatDockHandler : public ClientDockHandler
{
    Q_OBJECT

public:
    WeChatDockHandler(WindowManager *windowManager, QObject *parent);

    // The dock's test: the root is a WeChat client window and passes the chat window rule.
    static bool isWeChatWindow(tivra::platform::WindowId window);
    // The same, false for a null manager.
    static bool isWeChatWindow(WindowManager *manager, tivra::platform::WindowId window);
    // The window's root belongs to a WeChat process and is not a foreign browser frame.
    static bool belongsToWeChatClient(tivra::platform::WindowId window);
    // The same test on the window itself.
    static bool isWeChatClientWindow(tivra::platform::WindowId window);
    static bool isWeChatExecutable(const QString &processName);
    // The chat window rule (sizes in 96-dpi pixels).
    static bool isChatWindowSnapshot(const WeChatWindowSnapshot &snapshot);
    static bool isAuxiliaryClass(const WeChatWindowSnapshot &snapshot);
    static bool isExcludedTitle(const QString &title);
    static bool isMainWindowTitle(const QString &trimmedTitle);
    // WeChat's windows that are not chat windows: tool windows, title bars,
    // image previews, tooltips and shadows, small windows titled like the main
    // window, picture viewers. Pure; any thread.
    static bool isAuxiliaryWindow(const WeChatWindowSnapshot &snapshot);
};
