#include "dock/FeigeDockHandler.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

bool FeigeDockHandler::isFeigeWindow(WindowManager *manager, tivra::platform::WindowId window)
{
    return manager && isFeigeWindow(window);
}

bool FeigeDockHandler::isFeigeWindow(tivra::platform::WindowId window)
{
    namespace p = tivra::platform;
    if (window == 0 || !p::current().windows().isWindow(window))
        return false;
    const p::WindowId root = WindowManager::getRootWindow(window);
    if (!WindowManager::getProcessName(root).contains(QLatin1String("doudian"), Qt::CaseInsensitive))
        return false;
    return p::current().windows().windowLong(root, p::w32::GWL_STYLE) & p::w32::WS_THICKFRAME;
}

FeigeDockHandler::FeigeDockHandler(WindowManager *windowManager, QObject *parent)
    : ClientDockHandler(windowManager, parent, "feige", "Feige", &FeigeDockHandler::isFeigeWindow)
{
}
