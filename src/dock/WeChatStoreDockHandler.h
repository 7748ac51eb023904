#pragma once

#include "dock/DockHandler.h"

#include <QString>

// The WeChat store assistant's main window, without its notification popups.
// Reads only; any thread.
class WeChatStoreDockHandler : public ClientDockHandler
{
    Q_OBJECT

public:
    WeChatStoreDockHandler(WindowManager *windowManager, QObject *parent);

    static bool isWeChatStoreTargetWindow(tivra::platform::WindowId window);
    // The same, false for a null manager.
    static bool isWeChatStoreTargetWindow(WindowManager *manager, tivra::platform::WindowId window);
    // The main-window test on a root; startWindow is where the caller started (may be 0).
    static bool isWeChatStoreWindow(tivra::platform::WindowId root, tivra::platform::WindowId startWindow);
    // The same, false for a null manager.
    static bool isWeChatStoreWindow(WindowManager *manager, tivra::platform::WindowId root,
                                    tivra::platform::WindowId startWindow);
    static bool isMessagePopup(tivra::platform::WindowId root, tivra::platform::WindowId startWindow);
    static bool hasRenderWidgetClass(tivra::platform::WindowId window);
};
