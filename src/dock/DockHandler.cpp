#include "dock/DockHandler.h"

#include "core/AppSettings.h"
#include "dock/DockWindowRules.h"
#include "platform/Platform.h"
#include "sending/WindowManager.h"

namespace p = tivra::platform;

DockHandler::DockHandler(WindowManager *windowManager, QObject *parent)
    : QObject(parent)
    , windowManager(windowManager)
{
}

void DockHandler::resolveTarget(WindowId window, WindowId *outRoot, bool *outAccepted)
{
    if (!matchesWindow(window) || !isEnabled())
        return;
    if (outRoot)
        *outRoot = dockrules::rootOrSelf(window);
    if (outAccepted)
        *outAccepted = true;
}

ClientDockHandler::ClientDockHandler(WindowManager *windowManager, QObject *parent, const char *clientKey,
                                     const char *displayName, ProbeTest probe, WindowTest managerTest)
    : DockHandler(windowManager, parent)
    , m_clientKey(QString::fromUtf8(clientKey))
    , m_displayName(QString::fromUtf8(displayName))
    , m_probe(probe)
    , m_managerTest(managerTest)
{
}

bool ClientDockHandler::matchesWindow(WindowId window) const
{
    WindowManager *const manager = windowManager.data();
    if (!manager)
        return false;
    if (m_managerTest)
        return m_managerTest(manager, window);
    return m_probe && m_probe(window);
}

bool ClientDockHandler::isEnabled() const
{
    return AppSettings::instance().isDockAppEnabled(m_clientKey);
}

namespace {

using WindowId = p::WindowId;

bool whatsAppWeb(WindowId w)
{
    return w && WindowManager::isWhatsAppWebWindow(WindowManager::getWindowClassName(w),
                                                   WindowManager::getWindowTitle(w));
}
// On the GUI thread the manager's cached answer; the probe tests afresh.
bool jingdongCached(WindowManager *m, WindowId w) { return m && w && m->isJingdongWindow(w); }

// The window manager's static tests, false for a null window.
template<bool (*Test)(WindowId)>
bool forward(WindowId w)
{
    return w && Test(w);
}

} // namespace

#define TIVRA_DEFINE_FORWARDING(Class, key, name, ...)                                                       \
    Class::Class(WindowManager *windowManager, QObject *parent)                                             \
        : ClientDockHandler(windowManager, parent, key, name, __VA_ARGS__)                                  \
    {                                                                                                        \
    }

TIVRA_DEFINE_FORWARDING(WhatsAppDesktopDockHandler, "whatsapp_desktop", "WhatsApp Desktop",
                        forward<&WindowManager::isWhatsAppDesktopWindow>)
TIVRA_DEFINE_FORWARDING(WhatsAppWebDockHandler, "browser_whatsapp", "WhatsApp Web", whatsAppWeb)
TIVRA_DEFINE_FORWARDING(ChromeDockHandler, "browser_chrome", "Google Chrome",
                        forward<&WindowManager::isChromiumBrowserWindow>)
TIVRA_DEFINE_FORWARDING(TelegramDockHandler, "telegram", "Telegram", forward<&WindowManager::isTelegramWindow>)
TIVRA_DEFINE_FORWARDING(Alibaba1688DockHandler, "alibaba1688", "Alibaba1688",
                        forward<&WindowManager::isAlibaba1688Window>)
TIVRA_DEFINE_FORWARDING(QianniuDockHandler, "qianniu", "Qianniu", forward<&WindowManager::isQianniuWindow>)
TIVRA_DEFINE_FORWARDING(AgisoPddDockHandler, "agiso_pdd", "AgisoPdd", forward<&WindowManager::isAgisoPddWindow>)
TIVRA_DEFINE_FORWARDING(PinduoduoDockHandler, "pinduoduo", "Pinduoduo", forward<&WindowManager::isPinduoduoWindow>)
TIVRA_DEFINE_FORWARDING(JingdongDockHandler, "jingdong", "Jingdong",
                        forward<&WindowManager::isJingdongWorkbenchWindow>, jingdongCached)
TIVRA_DEFINE_FORWARDING(DingTalkDockHandler, "dingtalk", "DingTalk", forward<&WindowManager::isDingTalkWindow>)
