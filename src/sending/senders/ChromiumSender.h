#pragma once

#include "sending/senders/SteppedSender.h"

// Types a script into a Chromium-family browser window: the text as one
// paste, each picture as a one-file drop pasted with Ctrl+V, waits set by the
// picture's size. One send at a time; every started send ends in exactly one
// sendCompleted, and the target must be in front before every paste and Enter.
class ChromiumSender : public SteppedSender
{
    Q_OBJECT

public:
    ChromiumSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);
    ~ChromiumSender() override;

    bool sendScript(const Script &script, WindowId target) override;
    QList<SendItem> createSendQueue(const Script &script) const override;

private:
    void sendNextItem() override;
    bool sendImageItem(const QString &imageName);
    int nextItemDelay() const;
    int imageWait() const;
    bool paste();
};
