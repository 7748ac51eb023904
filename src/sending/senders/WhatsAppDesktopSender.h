#pragma once

#include "sending/senders/ChatSenderFrame.h"

// Types a script into the WhatsApp desktop client's chat window: text and
// pictures (bitmaps, one attempt) pasted into whatever control of the window
// holds the focus, the attachment as a CF_HDROP block. Enter goes where
// WhatsApp wants it: into a WhatsApp dialog (a second window of the client's
// own process, of dialog size) when one is open, else into the chat window.
class WhatsAppDesktopSender : public ChatSenderFrame
{
    Q_OBJECT

public:
    WhatsAppDesktopSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    static Values whatsAppDesktopValues();
    // A window of the target's process, other than the target, whose class or
    // title holds "WhatsApp" (any case) and whose size lies within
    // 400..1000 x 300..800 pixels (not tested when the size cannot be read).
    bool isWhatsAppDialogWindow(WindowId window, const QString &className, const QString &title) const;

protected:
    int nextItemDelay() const override;
    void sendEnterKey() override;

private:
    bool isDialog(WindowId window) const;
    WindowId findWhatsAppDialogWindow() const;
    // The window that holds the keyboard focus, or its dialog parent or root.
    WindowId resolveFocusedWindow() const;
    void pressEnterIn(WindowId expectedFront);
};
