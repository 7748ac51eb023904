#pragma once

class ClipboardManager;
class SendStrategyManager;
class WindowManager;

// Creates one sender per chat client that has one (QQ, Telegram, WeCom,
// WeChat, DingTalk, WhatsApp Web, WhatsApp desktop) as children of the
// strategy manager and plugs each into its row of the routing table, so that
// a send into that client's window goes to its sender.
void installClientSenders(SendStrategyManager *strategy, ClipboardManager *clipboard, WindowManager *windows);
