#pragma once

#include "sending/senders/ChatSenderFrame.h"

// Types a script into WhatsApp Web in a browser window. The steps follow the
// script's content items in display order (a script without them, its plain
// text as one paste): runs of text merged into one
// paste, pictures pasted as bitmaps (one attempt) with Shift+Enter between
// two pictures in a row, the attachment as a CF_HDROP block. The wait before
// a step goes by the step just sent alone; segments get no Enter of their
// own, so with auto-send off they all stay in the input as one draft.
class WhatsAppSender : public ChatSenderFrame
{
    Q_OBJECT

public:
    WhatsAppSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    static Values whatsAppWebValues();
    QList<ChatSendItem> createSendQueue(const Script &script) const override;

protected:
    void sendEnterKey() override;
};
