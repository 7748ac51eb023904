#pragma once

#include "platform/Types.h"

#include <QString>

class WindowManager;

// The Kwaishop customer-service workbench: a resizable window of the
// "Miolan客服工作台" process, never one of this program. Reads only; any thread.
class KwaishopMiolanDockHandler
{
public:
    static bool isWorkbenchWindow(WindowManager *manager, tivra::platform::WindowId window);
};
