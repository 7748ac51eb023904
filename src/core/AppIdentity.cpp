#include "core/AppIdentity.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"

QString appVersion()
{
    return QStringLiteral("4.4.162");
}

bool isTopLevelAppWindow(tivra::platform::WindowId window)
{
    namespace p = tivra::platform;
    using namespace tivra::platform::w32;
    if (window == 0)
        return false;
    p::Windows &windows = p::current().windows();
    if (!windows.isWindow(window) || !windows.isVisible(window) || windows.isIconic(window))
        return false;
    if (windows.related(window, p::Windows::Relation::Owner) != 0)
        return false;
    if (windows.windowLong(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)
        return false;
    return (windows.windowLong(window, GWL_STYLE) & (WS_BORDER | WS_DLGFRAME)) != 0;
}
