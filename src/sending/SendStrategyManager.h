#pragma once

#include "core/Script.h"
#include "platform/Types.h"
#include "sending/PasteTaken.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class ChromiumSender;
class ClipboardManager;
class DefaultSender;
class ScriptSender;
class WindowManager;
struct WindowInfo;

// Picks, for one script and one target window, the way it is typed in: a
// chat client's own sender, the Chromium sender, a CF_HTML paste for word
// processors, a plain-text paste for text editors, or the default sender;
// and sends file lists as a file drop.
//
// One send at a time: while a send runs (whatever its route, script or
// files) every other send is refused. Each started send has its own ticket;
// it ends in exactly one sendFinished(ticket, ...) and sendCompleted, and
// only its own completion ends it: a late or stray completion of another
// sender changes nothing.
class SendStrategyManager : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    // The rows of the routing table, in the order they are tried.
    enum class Route {
        None,
        WhatsAppWeb,
        Chromium,
        WhatsAppDesktop,
        Telegram,
        WeCom,
        WeChat,
        QQ,
        DingTalk,
        Feige,
        KwaishopMiolan,
        Alibaba1688,
        Qianniu,
        AgisoPdd,
        Pinduoduo,
        Jingdong,
        WordProcessor,
        PlainTextEditor,
        Default,
    };
    Q_ENUM(Route)

    SendStrategyManager(WindowManager *windows, ClipboardManager *clipboard, QObject *parent = nullptr);
    ~SendStrategyManager() override;

    // The row of the table that takes this script into this window.
    Route routeFor(const Script &script, WindowId target) const;

    // Whether a script holds anything a sender would type: text, a stored
    // picture that exists, or an attachment that resolves. Pictures that are
    // no stored names (files copied from elsewhere) count for nothing. A
    // script without any is not sent at all: no route presses Enter alone.
    // withAttachment false: for a sender that sends no attachment.
    static bool hasSendableContent(const Script &script, bool withAttachment = true);

    // True when a send started (one completion follows, or was already
    // emitted for a script with nothing to send); false when nothing started,
    // also while another send runs.
    bool sendScriptByWindowType(const Script &script, WindowId target, bool forceAutoSend = false);
    // autoSendMode: > 0 Enter after the file, 0 no Enter, < 0 the usual
    // decision; it applies to this file send only.
    bool sendFilesByWindowType(const QStringList &files, WindowId target, int autoSendMode = -1);

    void applyForceAutoSend(bool value);
    void clearForceAutoSend();
    bool forceAutoSend() const { return m_forceAutoSend; }
    bool isFeigeAttachmentDragActive() const;
    // Whether any sender holds the synthetic input (a file drag).
    bool isInputHeld() const;

    // The ticket of the send under way, 0 when none runs.
    quint64 activeSend() const { return m_activeTicket; }
    bool isSendRunning() const { return m_activeTicket != 0; }
    // The ticket the next send that starts will get (a caller that must know
    // its send's completion, which may come before the start returns).
    quint64 nextTicket() const { return m_lastTicket + 1; }
    // Ends the send with this ticket without a completion; nothing of it is
    // typed any more. Nothing happens for another ticket.
    void abandon(quint64 ticket);
    // Whether the send with this ticket (the latest that ended) failed
    // because it was interrupted: the user acted, or its check said no.
    bool sendWasInterrupted(quint64 ticket) const { return ticket && ticket == m_interruptedTicket; }

    // A chat client's sender plugs in here (it stays owned by the caller,
    // who keeps it alive as long as this object). Until a client's sender is
    // plugged in, its windows go to the default sender.
    void setClientSender(Route route, ScriptSender *sender);
    ScriptSender *clientSender(Route route) const { return m_clientSenders.value(int(route), nullptr); }
    bool hasClientSender(Route route) const { return clientSender(route) != nullptr; }

    DefaultSender *defaultSender() const { return m_defaultSender; }
    ChromiumSender *chromiumSender() const { return m_chromiumSender; }

signals:
    void sendFinished(quint64 ticket, bool success);
    void sendCompleted(bool success);
    void sendProgress(const QString &message);

public slots:
    void onSendFinished(bool success);
    void onSendRemainingItems() {}
    void onAutoSendEnter() {}

private:
    bool sendUsingCfHtmlFormat(const Script &script, WindowId target);
    bool sendToPlainTextEditor(const Script &script, WindowId target);
    // Ctrl+V into the target of the send this manager types, after checking
    // it is still in front.
    bool pasteInto();
    // The common ending of the built-in paths: once the target took the
    // paste (PasteTaken; not within its bound: a failure), Enter when asked
    // for, then exactly one completion.
    void finishPaste(quint64 ticket, bool pasted, int enterDelayMs, int autoSendMode = -1);
    bool startWithSender(ScriptSender *sender, const Script &script, WindowId target);
    // Takes the ticket of a new send; 0 (logged) while another runs or a
    // sender holds the input.
    quint64 beginSend(const char *entry);
    // The send's one completion; nothing for a ticket that is not running.
    void complete(quint64 ticket, bool success);
    // Runs fn after ms while the send with this ticket still runs.
    // Runs fn after ms while ticket is the active send; for a send this
    // manager types itself, once its target's activation has settled.
    void later(quint64 ticket, int ms, std::function<void()> fn);
    // The start and the end of a send this manager types itself: the
    // target's activation is requested and the send's hold on it kept
    // (WindowManager::beginSend); false when the request failed.
    bool beginDirectSend(WindowId target);
    void endDirectSend();
    void plugSender(ScriptSender *sender);

    WindowManager *m_windows = nullptr;
    ClipboardManager *m_clipboard = nullptr;
    ChromiumSender *m_chromiumSender = nullptr;
    DefaultSender *m_defaultSender = nullptr;
    QHash<int, ScriptSender *> m_clientSenders;
    bool m_forceAutoSend = false;
    quint64 m_lastTicket = 0;
    quint64 m_activeTicket = 0;
    ScriptSender *m_activeSender = nullptr;
    WindowId m_directTarget = 0;  // the window of that send
    quint64 m_directSend = 0;  // the hold of a send this manager types itself (WindowManager::beginSend)
    PasteTaken m_pasteTaken;   // the last paste of such a send
    quint64 m_interruptedTicket = 0;  // the latest send that ended because the user acted
};

// The CF_HTML fragment of a script for word processors: text items escaped
// with line breaks as <br>, picture items inline as Base64 data (stored names
// only, resolved inside the images folder).
QString buildWordProcessorFragment(const Script &script);
