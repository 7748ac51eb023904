#pragma once

#include "dock/DockHandler.h"

#include <QString>

// The Dongdong esports client: a visible, unowned, non-minimised window of
// its process (or its web form in a Chromium window), at least 600 x 400
// when the size is known. Reads only; any thread.
class DongdongDockHandler : public ClientDockHandler
{
    Q_OBJECT

public:
    DongdongDockHandler(WindowManager *windowManager, QObject *parent);

    static bool isDongdongWindow(tivra::platform::WindowId window);
    // The same, false for a null manager.
    static bool isDongdongWindow(WindowManager *manager, tivra::platform::WindowId window);
    static bool isDongdongRootWindow(tivra::platform::WindowId root);
    // The text (a process name) names the esports client.
    static bool isEsportsWindow(const QString &text);
};
