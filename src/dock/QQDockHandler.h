#pragma once

#include "platform/Types.h"

#include <QString>

class WindowManager;

// The QQ dock client's window test: a window of a QQ process that is not its
// login, sign-in, welcome or agreement window. Reads only; any thread.
class QQDockHandler
{
public:
    static bool isQQChatWindow(WindowManager *manager, tivra::platform::WindowId window);
};
