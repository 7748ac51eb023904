#pragma once

#include "sending/senders/ChatSenderFrame.h"

// What the merchant-workbench senders add to the chat-sender frame:
//  - No input while the process-wide synthetic-input gate is held (a file
//    drag holds the mouse button): the step fails instead.
//  - Optionally the target is brought to the front before every paste and
//    Enter; the foreground is checked afterwards all the same.
class GatedChatSender : public ChatSenderFrame
{
    Q_OBJECT

public:
    GatedChatSender(const char *className, const Values &values, ClipboardManager *clipboard, WindowManager *windows,
                    QObject *parent = nullptr);

protected:
    bool ensureTargetInFront(const char *operation) override;
    // Brings the target to the front (no check); false for a dead target.
    bool raiseTarget();
    // Whether a queue holds a picture or an attachment step.
    static bool holdsMedia(const QList<ChatSendItem> &queue);
    // The script's attachment as a file of the attachments folder; a named
    // file that is missing or outside it is logged and left out (empty).
    QString queueAttachment(const Script &script) const;
    // The delay table in the order Text, Image, EnterKey, Attachment.
    static void setDelays(Values &values, const int (&delays)[4][4]);

    bool activateBeforeInput = false;
};
