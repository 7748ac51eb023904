#include "dock/WeChatStoreDockHandler.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

#include <QStringList>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

const QStringList &popupTitleKeywords()
{
    static const QStringList words{QStringLiteral("待处理会话"), QStringLiteral("客服会话"), QStringLiteral("新进线"),
                                   QStringLiteral("消息提醒"),   QStringLiteral("新消息"),   QStringLiteral("待回复")};
    return words;
}

bool hasPopupKeyword(const QString &title)
{
    for (const QString &word : popupTitleKeywords()) {
        if (title.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

bool WeChatStoreDockHandler::hasRenderWidgetClass(p::WindowId window)
{
    if (window == 0 || !p::current().windows().isWindow(window))
        return false;
    return WindowManager::getWindowClassName(window).contains(QLatin1String("Chrome_RenderWidgetHostHWND"),
                                                        Qt::CaseInsensitive);
}

bool WeChatStoreDockHandler::isMessagePopup(p::WindowId root, p::WindowId startWindow)
{
    p::Windows &windows = p::current().windows();
    if (root == 0 || !windows.isWindow(root))
        return false;
    const QString title = WindowManager::getWindowTitle(root);
    if (hasPopupKeyword(title))
        return true;
    if (title.compare(QLatin1String("Chrome Legacy Window"), Qt::CaseInsensitive) == 0)
        return true;
    const std::optional<p::WinRect> rect = windows.windowRect(root);
    if (rect && rect->width() >= 120 && rect->height() >= 80) {
        bool content = hasRenderWidgetClass(root);
        if (!content) {
            for (p::WindowId child : windows.descendants(root)) {
                if (hasRenderWidgetClass(child)) {
                    content = true;
                    break;
                }
            }
        }
        if (content) {
            const quint32 style = windows.windowLong(root, w32::GWL_STYLE);
            if (windows.related(root, p::Windows::Relation::Owner) != 0)
                return true;
            if (!(style & w32::WS_THICKFRAME))
                return true;
            if (!(style & (w32::WS_MINIMIZEBOX | w32::WS_MAXIMIZEBOX)))
                return true;
        }
    }
    return startWindow != 0 && startWindow != root && hasPopupKeyword(WindowManager::getWindowTitle(startWindow));
}

bool WeChatStoreDockHandler::isWeChatStoreWindow(p::WindowId root, p::WindowId startWindow)
{
    p::Windows &windows = p::current().windows();
    if (root == 0 || !windows.isWindow(root) || !WindowManager::isWeChatStoreWindow(root)
        || !windows.isVisible(root) || windows.isIconic(root))
        return false;
    return !isMessagePopup(root, startWindow);
}

bool WeChatStoreDockHandler::isWeChatStoreTargetWindow(p::WindowId window)
{
    if (window == 0 || !p::current().windows().isWindow(window))
        return false;
    return isWeChatStoreWindow(WindowManager::getRootWindow(window), window);
}

bool WeChatStoreDockHandler::isWeChatStoreWindow(WindowManager *manager, p::WindowId root, p::WindowId startWindow)
{
    return manager && isWeChatStoreWindow(root, startWindow);
}

bool WeChatStoreDockHandler::isWeChatStoreTargetWindow(WindowManager *manager, p::WindowId window)
{
    return manager && isWeChatStoreTargetWindow(window);
}

WeChatStoreDockHandler::WeChatStoreDockHandler(WindowManager *windowManager, QObject *parent)
    : ClientDockHandler(windowManager, parent, "wechatstore", "WeChatStore", &WeChatStoreDockHandler::isWeChatStoreTargetWindow)
{
}
