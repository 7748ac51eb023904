#pragma once

class ClipboardManager;
class SendStrategyManager;
class WindowManager;

// Creates the senders of the merchant workbenches (Qianniu, 1688, Pinduoduo,
// the Agiso assistant, Feige, Kwaishop with Xiaohongshu and the WeChat
// store, Jingdong) as children of the strategy manager and plugs each into
// its row of the routing table.
void installMerchantClientSenders(SendStrategyManager *strategy, ClipboardManager *clipboard, WindowManager *windows);
