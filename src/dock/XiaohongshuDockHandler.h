#pragma once

#include "dock/DockHandler.h"

#include <QString>

// The Xiaohongshu (Qianfan) customer-service workbench, as a program or in a
// Chromium browser, without its message popups. Reads only; any thread.
class XiaohongshuDockHandler : public ClientDockHandler
{
    Q_OBJECT

public:
    XiaohongshuDockHandler(WindowManager *windowManager, QObject *parent);

    static bool isXiaohongshuWindow(tivra::platform::WindowId window);
    // The same, false for a null manager.
    static bool isXiaohongshuWindow(WindowManager *manager, tivra::platform::WindowId window);
    // The decision on a root window; startWindow is where the caller started (may be 0).
    static bool isXiaohongshuRootWindow(tivra::platform::WindowId root, tivra::platform::WindowId startWindow);
    static bool isQianfanProcessName(const QString &processName);
    static bool isIntermediateD3DWindow(tivra::platform::WindowId window);
};
