#pragma once

// The auto-reply handler of the 1688 seller workbench: finds the reception
// window (the workbench window in front, else the largest visible one),
// brings it to the front, clicks a conversation at a point of a capture and
// types a reply through the 1688 sender. A reply goes only into the root of
// the window it was given, never into another workbench window.

#include "autoreply/VisionListHandler.h"

class ClipboardManager;
class ScriptSender;
class WindowManager;

class Alibaba1688AutoReplyHandler : public VisionListHandler
{
    Q_OBJECT

public:
    static constexpr int kShowWaitMs = 150;   // after a restore, after a show
    static constexpr int kFrontWaitMs = 120;  // after the foreground request

    // sender: used instead of the 1688 sender (tests); owned.
    Alibaba1688AutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, ScriptSender *sender = nullptr,
                                QObject *parent = nullptr);
    ~Alibaba1688AutoReplyHandler() override;

    WindowId findMainWindow() override;
    WindowId rememberedMainWindow() const override { return m_window; }
    void activateWindow(WindowId window, Proceed proceed, Done done) override;
    void clickAtWindowPoint(WindowId window, QPoint point, Proceed proceed, Done done) override;
    void clickFirstConversation(WindowId, Proceed, Done done) override { done(false); }
    // The conversation list takes the left part of the workbench.
    QRect chatListArea(WindowId window) override;

    void sendScript(const Script &script, WindowId window) override;
    void abortSend() override;
    // Forgets the window clicked last.
    void clearClickState();
    void resetAfterSend() override
    {
        VisionListHandler::resetAfterSend();
        clearClickState();
    }

private:
    ScriptSender *m_sender = nullptr;
    QObject *m_senderObject = nullptr;
    WindowId m_window = 0;
    WindowId m_lastClicked = 0;
};
