#include "dock/QQDockHandler.h"

#include "platform/Platform.h"
#include "sending/WindowManager.h"

#include <QStringList>

bool QQDockHandler::isQQChatWindow(WindowManager *manager, tivra::platform::WindowId window)
{
    return manager && isQQChatWindow(window);
}

bool QQDockHandler::isQQChatWindow(tivra::platform::WindowId window)
{
    if (window == 0 || !WindowManager::isQQWindow(window))
        return false;
    tivra::platform::Windows &windows = tivra::platform::current().windows();
    const tivra::platform::WindowId root = windows.isWindow(window) ? WindowManager::getRootWindow(window) : window;
    if (!windows.isWindow(root))
        return false;
    const QString title = WindowManager::getWindowTitle(root);
    if (title.isEmpty())
        return true;
    // Login, sign-in, QR code, welcome and agreement windows are no chat windows.
    static const QStringList excluded{QStringLiteral("登录"),     QStringLiteral("Login"),   QStringLiteral("Sign in"),
                                      QStringLiteral("扫码"),     QStringLiteral("QR"),      QStringLiteral("欢迎"),
                                      QStringLiteral("Welcome"),  QStringLiteral("用户协议"), QStringLiteral("User Agreement"),
                                      QStringLiteral("欢迎登录")};
    for (const QString &word : excluded) {
        if (title.contains(word, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

QQDockHandler::QQDockHandler(WindowManager *windowManager, QObject *parent)
    : ClientDockHandler(windowManager, parent, "qq", "QQ", &QQDockHandler::isQQChatWindow)
{
}
