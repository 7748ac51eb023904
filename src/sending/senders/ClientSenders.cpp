#include "sending/senders/ClientSenders.h"

#include "sending/SendStrategyManager.h"
#include "sending/senders/DingTalkSender.h"
#include "sending/senders/QQSender.h"
#include "sending/senders/TelegramSender.h"
#include "sending/senders/WeChatSender.h"
#include "sending/senders/WeComeSender.h"
#include "sending/senders/WhatsAppDesktopSender.h"
#include "sending/senders/WhatsAppSender.h"

void installClientSenders(SendStrategyManager *strategy, ClipboardManager *clipboard, WindowManager *windows)
{
    if (!strategy)
        return;
    using Route = SendStrategyManager::Route;
    strategy->setClientSender(Route::QQ, new QQSender(clipboard, windows, strategy));
    strategy->setClientSender(Route::Telegram, new TelegramSender(clipboard, windows, strategy));
    strategy->setClientSender(Route::WeCom, new WeComeSender(clipboard, windows, strategy));
    strategy->setClientSender(Route::WeChat, new WeChatSender(clipboard, windows, strategy));
    strategy->setClientSender(Route::DingTalk, new DingTalkSender(clipboard, windows, strategy));
    strategy->setClientSender(Route::WhatsAppWeb, new WhatsAppSender(clipboard, windows, strategy));
    strategy->setClientSender(Route::WhatsAppDesktop, new WhatsAppDesktopSender(clipboard, windows, strategy));
}
