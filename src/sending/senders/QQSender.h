#pragma once

#include "sending/senders/ChatSenderFrame.h"

// Types a script into a QQ chat window: the text and the pictures (raw file
// bytes with the decoded picture, the form QQ takes) pasted step by step,
// Shift+Enter between pictures, the attachment as a CF_HDROP block. With
// auto-send the attachment's "send to" dialog is confirmed with Enter. Every
// pasted text is recorded in the recent-text registry, so that auto-reply
// can tell the program's own messages from the customer's.
class QQSender : public ChatSenderFrame
{
    Q_OBJECT

public:
    QQSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    static Values qqValues();
    // A visible window whose title marks QQ's send-to dialog: it starts with
    // "发送给" or holds "发送(".
    static bool isSendConfirmDialog(WindowId window);

protected:
    void textPasted(const QString &text) override;
    void attachmentPasted() override;

private:
    // Enter in the send-to dialog that the attachment's paste opened, or in
    // the chat window when there is none.
    void confirmAttachmentSendEnter();
    WindowId findSendConfirmDialog(WindowId root) const;
    void pressConfirmEnter(WindowId expectedFront);
};
