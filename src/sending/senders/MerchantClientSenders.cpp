#include "sending/senders/MerchantClientSenders.h"

#include "sending/SendStrategyManager.h"
#include "sending/senders/FeigeSender.h"
#include "sending/senders/KwaishopMiolanSender.h"
#include "sending/senders/MerchantSenders.h"

void installMerchantClientSenders(SendStrategyManager *strategy, ClipboardManager *clipboard, WindowManager *windows)
{
    if (!strategy)
        return;
    using Route = SendStrategyManager::Route;
    strategy->setClientSender(Route::Qianniu, new QianniuSender(clipboard, windows, strategy));
    strategy->setClientSender(Route::Alibaba1688, new Alibaba1688Sender(clipboard, windows, strategy));
    strategy->setClientSender(Route::Pinduoduo, new PinduoduoSender(clipboard, windows, strategy));
    strategy->setClientSender(Route::AgisoPdd, new AgisoPddSender(clipboard, windows, strategy));
    strategy->setClientSender(Route::Feige, new FeigeSender(clipboard, windows, strategy));
    strategy->setClientSender(Route::KwaishopMiolan, new KwaishopMiolanSender(clipboard, windows, strategy));
    strategy->setClientSender(Route::Jingdong, new JingdongSender(clipboard, windows, strategy));
}
