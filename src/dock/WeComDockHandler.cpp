#include "dock/WeComDockHandler.h"

#include "dock/DockWindowRules.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"

#include <QStringList>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

WeComDockHandler::WeComDockHandler(WindowManager *windowManager, QObject *parent)
    : ClientDockHandler(windowManager, parent, "wecom", "企业微信", &WeComDockHandler::isWeComWindow)
{
}

p::WindowId WeComDockHandler::rootWindowOf(p::WindowId window)
{
    p::Windows &windows = p::current().windows();
    p::WindowId root = 0;
    const p::WindowId ancestor = window ? windows.related(window, p::Windows::Relation::Root) : 0;
    if (ancestor != 0 && windows.isWindow(ancestor)) {
        root = ancestor;
    } else {
        if (window == 0)
            return 0;
        if (!windows.isWindow(window))
            return window;
        root = window;
    }
    if (WindowManager::getWindowClassName(root).compare(QLatin1String("TitleBarWindow"), Qt::CaseInsensitive) == 0) {
        const p::WindowId owner = windows.related(root, p::Windows::Relation::Owner);
        if (owner != 0 && windows.isWindow(owner) && WindowManager::isWeComWindow(owner))
            return owner;
    }
    return root;
}

p::WindowId WeComDockHandler::resolveRootWindow(WindowManager *manager, p::WindowId window)
{
    if (!manager || window == 0 || !p::current().windows().isWindow(window))
        return window;
    return rootWindowOf(window);
}

bool WeComDockHandler::isAuxiliaryClass(const WeComWindowSnapshot &s)
{
    return dockrules::isAuxiliaryChatClass(s.className);
}

bool WeComDockHandler::isExcludedTitle(const QString &title)
{
    static const QStringList excluded{QStringLiteral("登录"),     QStringLiteral("Login"),    QStringLiteral("Sign in"),
                                      QStringLiteral("扫码"),     QStringLiteral("设置"),     QStringLiteral("Settings"),
                                      QStringLiteral("全局搜索"), QStringLiteral("联系人"),   QStringLiteral("选择联系人"),
                                      QStringLiteral("Contacts"), QStringLiteral("转发"),     QStringLiteral("Forward")};
    const QString t = title.trimmed();
    return dockrules::equalsAny(t, excluded) || dockrules::hasPickerTitlePrefix(t);
}

bool WeComDockHandler::isWeComWindow(WindowManager *manager, p::WindowId window)
{
    return manager && isWeComWindow(window);
}

bool WeComDockHandler::isWeComWindow(p::WindowId window)
{
    if (!WindowManager::isWeComWindow(window))
        return false;
    p::Windows &windows = p::current().windows();
    const p::WindowId root = rootWindowOf(window);
    if (root == 0 || !windows.isWindow(root) || !WindowManager::isWeComWindow(root))
        return false;
    const p::Windows::Snapshot snap = windows.snapshot(root);
    WeComWindowSnapshot s;
    s.className = snap.cls;
    s.title = snap.title;
    s.isToolWindow = snap.exStyle & w32::WS_EX_TOOLWINDOW;
    if (snap.rect) {
        s.width = snap.rect->width();
        s.height = snap.rect->height();
    }
    if (isAuxiliaryClass(s) || isExcludedTitle(s.title) || s.isToolWindow)
        return false;
    return s.width >= 200 && s.height >= 150;
}
