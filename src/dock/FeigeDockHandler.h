#pragma once

#include "platform/Types.h"

#include <QString>

class WindowManager;

// The Douyin shop workbench (Feige): a resizable window of a "doudian"
// process. Reads only; any thread.
class FeigeDockHandler
{
public:
    static bool isFeigeWindow(WindowManager *manager, tivra::platform::WindowId window);
};
