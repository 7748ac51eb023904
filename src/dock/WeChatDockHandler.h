#pragma once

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

// WeChat's windows that are not chat windows: tool windows, title bars,
// image previews, tooltips and shadows, small windows titled like the main
// window, picture viewers. Pure; any thread.
class WeChatDockHandler
{
public:
    static bool isAuxiliaryWindow(const WeChatWindowSnapshot &snapshot);
};
