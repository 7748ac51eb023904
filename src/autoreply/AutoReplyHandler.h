#pragma once

// What auto-reply asks of one chat client: the typed seam every per-client
// handler implements. A handler finds and clicks its client's reminder popup
// (popup clients), remembers the popup it handled last, holds the client's
// click geometry, and types a script into a given window through the sender
// it owns, reporting the end of that send once through sendCompleted.
//
// abortSend stops a send in progress at once: no further input of that send
// reaches any window, and its completion may still arrive (the manager drops
// a completion it no longer waits for).

#include "autoreply/AutoReplyTables.h"
#include "autoreply/ClickGuard.h"
#include "core/Script.h"
#include "platform/Types.h"

#include <QObject>

class AutoReplyHandler : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    // key: the platform key (autoreply::platformTable).
    explicit AutoReplyHandler(const QString &key, QObject *parent = nullptr);
    ~AutoReplyHandler() override;

    QString platformKey() const { return m_key; }

    // ---- popup clients (others keep the defaults: no popup)
    // True when a reminder popup of the client is on screen; remembers it.
    virtual bool detectPopup() { return false; }
    // The popup detected last (detecting again when none is remembered); 0 = none.
    virtual WindowId popupWindow() { return 0; }
    // False for 0 and for the popup marked last while its hold-off lasts.
    virtual bool shouldHandlePopup(WindowId popup) { return popup != 0; }
    // Clicks the remembered popup. The click runs as steps chained by timers
    // (the GUI thread never waits); proceed is asked before every input and
    // after every wait, and a no ends the click at once with false. done gets
    // the outcome once.
    virtual void clickPopup(autoreply::Proceed proceed, autoreply::ClickDone done)
    {
        Q_UNUSED(proceed)
        done(false);
    }
    virtual void markPopupHandled(WindowId) {}
    // A failed click or binding of the popup: it waits for its hold-off, and
    // longer after repeated failures.
    virtual void markPopupClickFailed(WindowId) {}
    // A popup whose conversation found no reply: held back longer where the
    // client asks for it.
    virtual void markPopupNoReply(WindowId popup) { markPopupHandled(popup); }
    // The reply to the popup marked last has ended: its hold-off starts
    // again now, so a reminder that stays open is not answered twice.
    virtual void markPopupAnswered() {}
    virtual void resetPopupTracking() {}

    // ---- sending
    // Types the script into window (the bound, checked window) and later
    // emits sendCompleted exactly once.
    virtual void sendScript(const Script &script, WindowId window) = 0;
    virtual void abortSend() = 0;
    // The conversation the turn opened in window, as this client names it
    // (the title of the row it clicked, or of the chat it read); empty when
    // the handler cannot tell (the send then takes nothing it finds in the
    // input for its own without asking). Set by whoever opens the chat.
    virtual QString conversation() const { return m_conversation; }
    void setConversation(const QString &name) { m_conversation = name.trimmed(); }
    // Reply selection ended without sending into window: the client's view
    // goes back to the state the step found it in (default: left as it is).
    // Its clicks are steps chained by timers, each asking proceed first;
    // done runs once at the end, whatever came of it.
    virtual void restoreAfterNoReply(WindowId window, autoreply::Proceed proceed, std::function<void()> done)
    {
        Q_UNUSED(window)
        Q_UNUSED(proceed)
        done();
    }

    // ---- click geometry (clamped by the client's row; clients without a
    // row keep the defaults)
    double clickXRatio() const { return m_ratio; }
    int clickYOffset() const { return m_offset; }
    void setClickXRatio(double ratio);
    void setClickYOffset(int offset);

signals:
    void sendCompleted(bool success);

private:
    QString m_key;
    QString m_conversation;
    double m_ratio = 0.5;
    int m_offset = 70;
};
