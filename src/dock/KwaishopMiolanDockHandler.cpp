#include "dock/KwaishopMiolanDockHandler.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

bool KwaishopMiolanDockHandler::isWorkbenchWindow(WindowManager *manager, tivra::platform::WindowId window)
{
    return manager && isWorkbenchWindow(window);
}

bool KwaishopMiolanDockHandler::isWorkbenchWindow(tivra::platform::WindowId window)
{
    namespace p = tivra::platform;
    if (window == 0 || !p::current().windows().isWindow(window))
        return false;
    const p::WindowId root = WindowManager::getRootWindow(window);
    if (WindowManager::isThisProcessWindow(root))
        return false;
    if (!WindowManager::getProcessName(root).contains(QStringLiteral("Miolan客服工作台"), Qt::CaseInsensitive))
        return false;
    return p::current().windows().windowLong(root, p::w32::GWL_STYLE) & p::w32::WS_THICKFRAME;
}

KwaishopMiolanDockHandler::KwaishopMiolanDockHandler(WindowManager *windowManager, QObject *parent)
    : ClientDockHandler(windowManager, parent, "kwaishop_miolan", "KwaishopMiolan", &KwaishopMiolanDockHandler::isWorkbenchWindow)
{
}
