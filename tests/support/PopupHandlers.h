#pragma once

// The popup clients' own auto-reply handlers by client key, for tests that
// run one client or each of them.

#include "autoreply/FilteredPopupHandlers.h"
#include "autoreply/JingdongAutoReplyHandler.h"
#include "autoreply/PopupClientHandlers.h"

namespace tivra::test {

// key: "pinduoduo", "jingdong", "qianniu", "doudian", "xiaohongshu" or
// "wechatstore" (any other: the WeChat store's).
inline PopupClientHandler *makePopupHandler(const QString &key, ClipboardManager *clipboard, WindowManager *windows)
{
    if (key == QLatin1String("pinduoduo"))
        return new PinduoduoAutoReplyHandler(clipboard, windows);
    if (key == QLatin1String("jingdong"))
        return new JingdongAutoReplyHandler(clipboard, windows);
    if (key == QLatin1String("qianniu"))
        return new QianniuAutoReplyHandler(clipboard, windows);
    if (key == QLatin1String("doudian"))
        return new DoudianAutoReplyHandler(clipboard, windows);
    if (key == QLatin1String("xiaohongshu"))
        return new XiaohongshuAutoReplyHandler(clipboard, windows);
    return new WeChatStoreAutoReplyHandler(clipboard, windows);
}

} // namespace tivra::test
