#include "dock/DongdongDockHandler.h"

#include "platform/Platform.h"
#include "sending/WindowManager.h"

namespace p = tivra::platform;

bool DongdongDockHandler::isEsportsWindow(const QString &text)
{
    if (text.isEmpty())
        return false;
    return text.contains(QStringLiteral("东东电竞"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("DongdongEsports"), Qt::CaseInsensitive);
}

bool DongdongDockHandler::isDongdongRootWindow(p::WindowId root)
{
    p::Windows &windows = p::current().windows();
    if (root == 0 || !windows.isWindow(root) || WindowManager::isThisProcessWindow(root) || !windows.isVisible(root)
        || windows.isIconic(root) || windows.related(root, p::Windows::Relation::Owner) != 0)
        return false;
    int w = 0;
    int h = 0;
    if (const std::optional<p::WinRect> rect = windows.windowRect(root)) {
        w = rect->width();
        h = rect->height();
        if (w > 0 && h > 0 && (w < 600 || h < 400))
            return false;
    }
    if (isEsportsWindow(WindowManager::getProcessName(root)))
        return true;
    if (WindowManager::getWindowClassName(root).contains(QLatin1String("Chrome_WidgetWin"), Qt::CaseInsensitive)
        && WindowManager::getWindowTitle(root).contains(QStringLiteral("东东电竞"), Qt::CaseInsensitive))
        return w >= 600 && h >= 400;
    return false;
}

bool DongdongDockHandler::isDongdongWindow(WindowManager *manager, p::WindowId window)
{
    return manager && isDongdongWindow(window);
}

bool DongdongDockHandler::isDongdongWindow(p::WindowId window)
{
    if (window == 0 || !p::current().windows().isWindow(window))
        return false;
    return isDongdongRootWindow(WindowManager::getRootWindow(window));
}

DongdongDockHandler::DongdongDockHandler(WindowManager *windowManager, QObject *parent)
    : ClientDockHandler(windowManager, parent, "dongdong", "Dongdong", &DongdongDockHandler::isDongdongWindow)
{
}
