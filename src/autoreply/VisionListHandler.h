#pragma once

// What the screenshot-driven reply chain asks of a list client's handler
// (DingTalk, WeCom, WeChat, QQ, the 1688 workbench, the Agiso assistant):
// the client shows its conversations as a list inside one main window, so
// the chain captures that window, lets the vision service point at an
// unread row and has the handler click it. The handler finds the main
// window (restoring it when minimised), brings it to the front, clicks
// window points (only when the window under the point belongs to the
// target) and knows where its conversation list lies. This base holds the
// 5 s cool-down between scans (platform clock).
//
// Nothing here waits on the GUI thread: a restore, an activation and a
// click are steps chained by timers. Before every step that acts on a
// window they ask proceed (auto-reply still on, the turn still the
// caller's, the user still away); a no ends them at once with false. done
// runs once.

#include "autoreply/AutoReplyHandler.h"

#include <QPoint>
#include <QRect>

#include <functional>

class VisionListHandler : public AutoReplyHandler
{
    Q_OBJECT

public:
    using Proceed = autoreply::Proceed;
    using Done = autoreply::ClickDone;
    using Located = std::function<void(WindowId window, bool restored)>;

    static constexpr int kCooldownMs = 5000;
    // The wait after a minimised main window was restored.
    static constexpr int kRestoreSettleMs = 500;

    explicit VisionListHandler(const QString &key, QObject *parent = nullptr);

    // The client's main window as it is now (nothing restored), or 0.
    virtual WindowId findMainWindow() = 0;
    // A minimised main window a restore would bring back, or 0 (default).
    virtual WindowId minimisedMainWindow() { return 0; }
    // The main window, a minimised one restored first (restored true); 0
    // when there is none or proceed said no after the restore.
    void locateMainWindow(Proceed proceed, Located done);
    // The main window found last (0: none).
    virtual WindowId rememberedMainWindow() const = 0;
    virtual void activateWindow(WindowId window, Proceed proceed, Done done) = 0;
    // Clicks point (window coordinates, as in a capture of window) when the
    // window under it belongs to window.
    virtual void clickAtWindowPoint(WindowId window, QPoint point, Proceed proceed, Done done) = 0;
    // The conversation the vision service pointed at (title: its title).
    virtual void clickConversation(WindowId window, QPoint point, const QString &title, Proceed proceed, Done done);
    virtual void clickFirstConversation(WindowId window, Proceed proceed, Done done) = 0;
    // Where the conversation list lies in window coordinates; a vision point
    // outside it is not clicked. Default: the whole window.
    virtual QRect chatListArea(WindowId window);
    // The window a reply is typed into once window's conversation is open.
    virtual WindowId replyTarget(WindowId window) { return window; }
    // A send of this client has ended: the cool-down is over (and whatever
    // else the client keeps of the conversation it opened is forgotten).
    virtual void resetAfterSend() { clearCooldown(); }

    bool isCooldownOver() const;
    void startCooldown();
    void clearCooldown();

protected:
    // The waits of bringing a window up.
    struct RaiseWaits
    {
        int afterRestoreMs = 0;
        int showCommand = 0;  // the command that shows a hidden window
        int afterShowMs = 0;
    };
    // Restores window when minimised and shows it when hidden, each followed
    // by its wait (a timer that asks proceed when it ends), then runs front.
    void raise(WindowId window, const RaiseWaits &waits, Proceed proceed, Done done, std::function<void()> front);
    // Asks for window in the foreground with the input of the foreground's
    // and window's threads attached meanwhile. activate: also made the
    // active window; allowOwnProcess: window's process may take the
    // foreground from ours (never any process).
    static void requestForeground(WindowId window, bool activate, bool allowOwnProcess);

private:
    qint64 m_cooldownAt = -1;  // monotonic ms; -1: none
};
