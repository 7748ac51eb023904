#pragma once

#include "dock/DockHandler.h"

#include <QString>

// The Kwaishop customer-service workbench: a resizable window of the
// "Miolan客服工作台" process, never one of this program. Reads only; any thread.
class KwaishopMiolanDockHandler : public ClientDockHandler
{
    Q_OBJECT

public:
    KwaishopMiolanDockHandler(WindowManager *windowManager, QObject *parent);

    static bool isWorkbenchWindow(tivra::platform::WindowId window);
    // The same, false for a null manager.
    static bool isWorkbenchWindow(WindowManager *manager, tivra::platform::WindowId window);
};
