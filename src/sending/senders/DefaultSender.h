#pragma once

#include "sending/senders/SteppedSender.h"

// Sends a script into any window no chat-client sender claims. The target is
// classified by the UI framework that drew it, which decides how pictures go
// on the clipboard (bitmap, file drop, raw file bytes), whether line breaks
// stand between pictures, and how long to wait after each paste.
//
// One send at a time; every started send ends in exactly one sendCompleted.
// Before every paste and every Enter the target must still be in front: input
// never lands in a window the agent switched to meanwhile.
class DefaultSender : public SteppedSender
{
    Q_OBJECT

public:
    enum class WindowFramework {
        Unknown = 0,
        ChromiumEmbedded = 1,
        Electron = 2,
        Qt = 3,
        Wpf = 4,
        WinForms = 5,
        Native = 6,
    };

    DefaultSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);
    ~DefaultSender() override;

    // False when nothing was started (no signal follows); true when a send
    // started or, with nothing to send, already completed.
    bool sendScript(const Script &script, WindowId target) override;

    static WindowFramework detectWindowFramework(WindowId window);
    WindowFramework framework() const { return m_framework; }
    QList<SendItem> createSendQueue(const Script &script) const override;

private:
    void sendNextItem() override;
    void advanceToNextItem();
    int nextItemDelay() const;
    bool sendTextItemByFramework(const QString &text);
    bool sendImageItemByFramework(const QString &imageName);
    void sendImageItemWithRetry(const QString &imageName, int retry);
    void sendEnterKey();
    bool isChromiumLike() const;
    bool targetInFront(const char *operation);

    WindowFramework m_framework = WindowFramework::Unknown;
};
