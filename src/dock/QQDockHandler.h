#pragma once

#include "dock/DockHandler.h"

#include <QString>

// The QQ dock client's window test: a window of a QQ process that is not its
// login, sign-in, welcome or agreement window. Reads only; any thread.
class QQDockHandler : public ClientDockHandler
{
    Q_OBJECT

public:
    QQDockHandler(WindowManager *windowManager, QObject *parent);

    static bool isQQChatWindow(tivra::platform::WindowId window);
    // The same, false for a null manager.
    static bool isQQChatWindow(WindowManager *manager, tivra::platform::WindowId window);
};
