#pragma once

#include "sending/senders/ChatSenderFrame.h"

// Types a script into a Telegram Desktop chat window: the text written and
// read back before its paste, each picture as its file's raw bytes with the
// decoded picture, Shift+Enter between pictures. Attachments are not sent.
class TelegramSender : public ChatSenderFrame
{
    Q_OBJECT

public:
    TelegramSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    static Values telegramValues();
};
