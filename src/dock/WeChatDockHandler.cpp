#include "dock/WeChatDockHandler.h"

#include "dock/DockWindowRules.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

#include <QStringList>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

// WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_THICKFRAME
constexpr quint32 kPopupStyle = w32::WS_POPUP | w32::WS_VISIBLE | w32::WS_CLIPSIBLINGS | w32::WS_CLIPCHILDREN
                                | w32::WS_CAPTION | w32::WS_THICKFRAME;
static_assert(kPopupStyle == 0x96C40000u, "the pop-up style of WeChat's small windows");

const QStringList &mediaViewerTitles()
{
    static const QStringList titles{QStringLiteral("图片和视频"), QStringLiteral("图片"), QStringLiteral("视频"),
                                    QStringLiteral("Photos and Videos"), QStringLiteral("Image"),
                                    QStringLiteral("Video")};
    return titles;
}

} // namespace

WeChatDockHandler::WeChatDockHandler(WindowManager *windowManager, QObject *parent)
    : ClientDockHandler(windowManager, parent, "wechat", "微信", &WeChatDockHandler::isWeChatWindow)
{
}

bool WeChatDockHandler::isWeChatExecutable(const QString &processName)
{
    static const QStringList executables{QStringLiteral("Weixin.exe"), QStringLiteral("WeChat.exe"),
                                         QStringLiteral("WeChatApp.exe"), QStringLiteral("WeChatAppEx.exe")};
    return dockrules::containsAny(processName, executables);
}

bool WeChatDockHandler::isWeChatClientWindow(p::WindowId window)
{
    if (window == 0 || !p::current().windows().isWindow(window))
        return false;
    const QString process = WindowManager::getProcessName(window);
    if (!isWeChatExecutable(process))
        return false;
    // The browser process: its windows are judged by the chat window rule.
    if (process.contains(QLatin1String("WeChatAppEx.exe"), Qt::CaseInsensitive))
        return true;
    const QString cls = WindowManager::getWindowClassName(window);
    return !dockrules::containsAny(cls, {QStringLiteral("Chrome"), QStringLiteral("Firefox"), QStringLiteral("Edge")});
}

bool WeChatDockHandler::belongsToWeChatClient(p::WindowId window)
{
    if (window == 0 || !p::current().windows().isWindow(window))
        return false;
    return isWeChatClientWindow(dockrules::rootOrSelf(window));
}

bool WeChatDockHandler::isWeChatWindow(WindowManager *manager, p::WindowId window)
{
    return manager && isWeChatWindow(window);
}

bool WeChatDockHandler::isWeChatWindow(p::WindowId window)
{
    p::Windows &windows = p::current().windows();
    if (window == 0 || !windows.isWindow(window))
        return false;
    const p::WindowId root = dockrules::rootOrSelf(window);
    if (!windows.isWindow(root) || !isWeChatClientWindow(root))
        return false;
    const p::Windows::Snapshot snap = windows.snapshot(root);
    if (!snap.valid)
        return false;
    WeChatWindowSnapshot s;
    s.className = snap.cls;
    s.title = snap.title;
    s.style = snap.style;
    s.isToolWindow = snap.exStyle & w32::WS_EX_TOOLWINDOW;
    if (snap.rect) {
        int dpi = windows.windowDpi(root);
        if (dpi <= 0)
            dpi = 96;
        s.width = dockrules::mulDiv(snap.rect->width(), 96, dpi);
        s.height = dockrules::mulDiv(snap.rect->height(), 96, dpi);
    }
    return isChatWindowSnapshot(s);
}

bool WeChatDockHandler::isMainWindowTitle(const QString &trimmedTitle)
{
    return dockrules::equalsAny(trimmedTitle, {QStringLiteral("微信"), QStringLiteral("WeChat")});
}

bool WeChatDockHandler::isAuxiliaryClass(const WeChatWindowSnapshot &s)
{
    return dockrules::isAuxiliaryChatClass(s.className);
}

bool WeChatDockHandler::isExcludedTitle(const QString &title)
{
    static const QStringList excluded{
        QStringLiteral("图片和视频"), QStringLiteral("图片"),      QStringLiteral("视频"),
        QStringLiteral("Photos and Videos"), QStringLiteral("Image"), QStringLiteral("Video"),
        QStringLiteral("设置"),       QStringLiteral("Settings"),  QStringLiteral("登录"),
        QStringLiteral("Login"),      QStringLiteral("Sign in"),   QStringLiteral("扫码"),
        QStringLiteral("全局搜索"),   QStringLiteral("联系人"),    QStringLiteral("选择联系人"),
        QStringLiteral("Contacts"),   QStringLiteral("转发"),      QStringLiteral("Forward")};
    const QString t = title.trimmed();
    return dockrules::equalsAny(t, excluded) || dockrules::hasPickerTitlePrefix(t);
}

bool WeChatDockHandler::isChatWindowSnapshot(const WeChatWindowSnapshot &s)
{
    if (s.isToolWindow)
        return false;
    const QString t = s.title.trimmed();
    const bool mainTitle = isMainWindowTitle(t);
    if (s.style == kPopupStyle && mainTitle)
        return false;
    // WeChat's small windows titled like the main window (its login window).
    if (mainTitle && (s.width < 1 || s.height < 1 || (s.width < 450 && s.height < 550)))
        return false;
    if (s.width < 200 || s.height < 150)
        return false;
    if (s.className.contains(QLatin1String("Chrome_WidgetWin"), Qt::CaseInsensitive)) {
        // Of the browser process's pages only the notes page is a place to chat from.
        if (!dockrules::equalsAny(t, {QStringLiteral("笔记"), QStringLiteral("Notes")}))
            return false;
    } else if (isAuxiliaryClass(s)) {
        return false;
    }
    return !isExcludedTitle(s.title);
}

bool WeChatDockHandler::isAuxiliaryWindow(const WeChatWindowSnapshot &s)
{
    if (s.isToolWindow)
        return true;
    const QString t = s.title.trimmed();
    const bool mainTitle = isMainWindowTitle(t);
    if (s.style == kPopupStyle && mainTitle)
        return true;
    if (mainTitle && s.width > 0 && s.width < 450 && s.height > 0 && s.height < 550)
        return true;
    // The dialog class "#32770" is deliberately not in this list.
    if (dockrules::equalsAny(s.className, {QStringLiteral("TitleBarWindow"), QStringLiteral("ImagePreview")})
        || dockrules::containsAny(s.className,
                                  {QStringLiteral("ToolSaveBits"), QStringLiteral("ToolTip"), QStringLiteral("DropShadow")}))
        return true;
    return dockrules::equalsAny(t, mediaViewerTitles());
}
