#pragma once

#include "sending/senders/ChatSenderFrame.h"

// Types a script into the DingTalk desktop client. Before the first step it
// finds the conversation pane (the descendant whose window text holds
// "DTIMContentModule") and clicks into its lower part, which puts the
// keyboard focus into the message input. Text goes as plain text, pictures
// as bitmaps with Shift+Enter between them, the attachment as a CF_HDROP
// block; under auto-send Enter follows the content and the attachment.
class DingTalkSender : public ChatSenderFrame
{
    Q_OBJECT

public:
    DingTalkSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    static Values dingTalkValues();
    // The click point in screen coordinates: the pane's horizontal middle,
    // 86 % of the way down.
    static QPoint paneClickPoint(const tivra::platform::WinRect &paneRect);

protected:
    void runStartStep(std::function<void()> go) override;

private:
    WindowId findChatInputWindow() const;
    void clickInputArea(WindowId pane);
};
