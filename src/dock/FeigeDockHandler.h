#pragma once

#include "dock/DockHandler.h"

#include <QString>

// The Douyin shop workbench (Feige): a resizable window of a "doudian"
// process. Reads only; any thread.
class FeigeDockHandler : public ClientDockHandler
{
    Q_OBJECT

public:
    FeigeDockHandler(WindowManager *windowManager, QObject *parent);

    static bool isFeigeWindow(tivra::platform::WindowId window);
    // The same, false for a null manager.
    static bool isFeigeWindow(WindowManager *manager, tivra::platform::WindowId window);
};
