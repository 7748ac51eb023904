#pragma once

#include "sending/senders/ChatSenderFrame.h"

#include <functional>

// What the merchant-workbench senders add to the chat-sender frame:
//  - No input while the process-wide synthetic-input gate is held (a file
//    drag holds the mouse button): the step fails instead.
//  - Optionally the target is brought to the front before every paste and
//    Enter; the foreground is checked afterwards all the same.
//  - The program's own input is reported after every paste and Enter, so the
//    idle test of auto-reply does not count it as the user's: by name on the
//    sender's grandparent (the auto-reply manager when an auto-reply handler
//    owns the sender), queued on the nearest ancestor that has the method, or
//    through a callback the owner sets.
class GatedChatSender : public ChatSenderFrame
{
    Q_OBJECT

public:
    enum class ActivityReport { None, Grandparent, NearestAncestor, Callback };

    GatedChatSender(const char *className, const Values &values, ActivityReport report, ClipboardManager *clipboard,
                    WindowManager *windows, QObject *parent = nullptr);

    // Run after each paste and each Enter when report is Callback and it is set.
    std::function<void()> activityCallback;

protected:
    bool ensureTargetInFront(const char *operation) override;
    void inputDelivered() override;
    // Brings the target to the front (no check); false for a dead target.
    bool raiseTarget();
    void reportActivity();
    // Whether a queue holds a picture or an attachment step.
    static bool holdsMedia(const QList<ChatSendItem> &queue);
    // The script's attachment as a file of the attachments folder; a named
    // file that is missing or outside it is logged and left out (empty).
    QString queueAttachment(const Script &script) const;
    // The delay table in the order Text, Image, EnterKey, Attachment.
    static void setDelays(Values &values, const int (&delays)[4][4]);

    bool activateBeforeInput = false;

private:
    ActivityReport m_report;
};
