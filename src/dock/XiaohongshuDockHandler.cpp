#include "dock/XiaohongshuDockHandler.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

#include <QStringList>

namespace p = tivra::platform;

namespace {

bool containsAny(const QString &text, const QStringList &words)
{
    for (const QString &word : words) {
        if (text.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

bool XiaohongshuDockHandler::isQianfanProcessName(const QString &processName)
{
    if (processName.contains(QStringLiteral("千帆客服工作台"), Qt::CaseInsensitive))
        return true;
    return processName.contains(QLatin1String("qianfan"), Qt::CaseInsensitive)
           && containsAny(processName, {QStringLiteral("workbench"), QStringLiteral("kefu"), QStringLiteral("customer")});
}

bool XiaohongshuDockHandler::isIntermediateD3DWindow(p::WindowId window)
{
    if (window == 0 || !p::current().windows().isWindow(window))
        return false;
    return WindowManager::getWindowClassName(window).contains(QLatin1String("Intermediate D3D Window"), Qt::CaseInsensitive);
}

bool XiaohongshuDockHandler::isXiaohongshuRootWindow(p::WindowId root, p::WindowId startWindow)
{
    p::Windows &windows = p::current().windows();
    if (root == 0 || !windows.isWindow(root))
        return false;
    if (WindowManager::isThisProcessWindow(root))
        return false;
    if (!windows.isVisible(root) || windows.isIconic(root))
        return false;
    int w = 0;
    int h = 0;
    if (const std::optional<p::WinRect> rect = windows.windowRect(root)) {
        w = rect->width();
        h = rect->height();
    }
    const bool sizeKnown = w >= 1 && h >= 1;
    if (w > 0 && h > 0 && (w < 800 || h < 500))
        return false;
    // Pending-conversation popups.
    static const QStringList pendingKeywords{QStringLiteral("待处理会话"), QStringLiteral("待处理"),
                                             QStringLiteral("待回复"),     QStringLiteral("消息提醒"),
                                             QStringLiteral("新消息"),     QStringLiteral("消息通知"),
                                             QStringLiteral("客服会话")};
    const QString title = WindowManager::getWindowTitle(root);
    if (containsAny(title, pendingKeywords) || isIntermediateD3DWindow(root)
        || (startWindow != 0 && startWindow != root && isIntermediateD3DWindow(startWindow)))
        return false;
    if (isQianfanProcessName(WindowManager::getProcessName(root))) {
        if (sizeKnown)
            return true;
        return containsAny(title, {QStringLiteral("千帆"), QStringLiteral("客服工作台")});
    }
    // The workbench opened in a Chromium browser.
    if (!(windows.windowLong(root, p::w32::GWL_STYLE) & p::w32::WS_THICKFRAME))
        return false;
    return WindowManager::getWindowClassName(root).contains(QLatin1String("Chrome_WidgetWin"), Qt::CaseInsensitive)
           && containsAny(title, {QStringLiteral("千帆"), QStringLiteral("小红书")}) && w >= 800 && h >= 500;
}

bool XiaohongshuDockHandler::isXiaohongshuWindow(p::WindowId window)
{
    if (window == 0 || !p::current().windows().isWindow(window))
        return false;
    return isXiaohongshuRootWindow(WindowManager::getRootWindow(window), window);
}

bool XiaohongshuDockHandler::isXiaohongshuWindow(WindowManager *manager, p::WindowId window)
{
    return manager && isXiaohongshuWindow(window);
}

XiaohongshuDockHandler::XiaohongshuDockHandler(WindowManager *windowManager, QObject *parent)
    : ClientDockHandler(windowManager, parent, "xiaohongshu", "Xiaohongshu", &XiaohongshuDockHandler::isXiaohongshuWindow)
{
}
