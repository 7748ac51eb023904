#pragma once

#include "dock/DockHandler.h"

#include <QString>

// What the WeCom window test looks at of one window (sizes in physical pixels).
struct WeComWindowSnapshot
{
    QString className;
    QString title;
    int width = 0;  // 0 when the rectangle cannot be read
    int height = 0;
    bool isToolWindow = false;
};

// WeCom: its main window and stand-alone conversations, seen through the
// detached title bars it draws as separate windows; never its login,
// settings, search, picker or forwarding windows. Any thread.
class WeComDockHandler : public ClientDockHandler
{
    Q_OBJECT

public:
    WeComDockHandler(WindowManager *windowManager, QObject *parent);

    static bool isWeComWindow(tivra::platform::WindowId window);
    // The same, false for a null manager.
    static bool isWeComWindow(WindowManager *manager, tivra::platform::WindowId window);
    // The window the dock treats as the WeCom window behind `window`: the
    // owner of a detached title bar, else the root. The window unchanged for
    // a null manager or a null or vanished window.
    static tivra::platform::WindowId resolveRootWindow(WindowManager *manager, tivra::platform::WindowId window);
    static tivra::platform::WindowId rootWindowOf(tivra::platform::WindowId window);
    static bool isAuxiliaryClass(const WeComWindowSnapshot &snapshot);
    static bool isExcludedTitle(const QString &title);
};
