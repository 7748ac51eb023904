#pragma once

#include "core/Script.h"
#include "platform/Types.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

class ChromiumSender;
class ClipboardManager;
class DefaultSender;
class WindowManager;
struct WindowInfo;

// Picks, for one script and one target window, the way it is typed in: a
// chat client's own sender, the Chromium sender, a CF_HTML paste for word
// processors, a plain-text paste for text editors, or the default sender;
// and sends file lists as a file drop. Every send that starts ends in exactly
// one sendCompleted, which the script controller uses to release its lock.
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

    // True when a send started (one sendCompleted follows, or was already
    // emitted for a script with nothing to send); false when nothing started.
    bool sendScriptByWindowType(const Script &script, WindowId target, bool forceAutoSend = false);
    // autoSendMode: > 0 Enter after the file, 0 no Enter, < 0 the usual
    // decision; it applies to this file send only.
    bool sendFilesByWindowType(const QStringList &files, WindowId target, int autoSendMode = -1);

    void applyForceAutoSend(bool value);
    void clearForceAutoSend();
    bool forceAutoSend() const { return m_forceAutoSend; }
    bool isFeigeAttachmentDragActive() const;
    // Whether a script send of the engine's own senders is still under way
    // (a file send's completion then is not the script's).
    bool isScriptSendRunning() const;

    // A chat client's sender plugs in here: an object with the sender
    // convention (sendScript(Script, WindowId) -> bool, signal
    // sendCompleted(bool), property-like member forceAutoSend set through the
    // "forceAutoSend" dynamic property). Until a client's sender is plugged
    // in, its windows go to the default sender.
    void setClientSender(Route route, QObject *sender);
    bool hasClientSender(Route route) const { return !m_clientSenders.value(int(route)).isNull(); }

    DefaultSender *defaultSender() const { return m_defaultSender; }
    ChromiumSender *chromiumSender() const { return m_chromiumSender; }

signals:
    void sendCompleted(bool success);
    void sendProgress(const QString &message);

public slots:
    void onSendFinished(bool success);
    void onSendRemainingItems() {}
    void onAutoSendEnter() {}

private:
    bool sendUsingCfHtmlFormat(const Script &script, WindowId target);
    bool sendToPlainTextEditor(const Script &script, WindowId target);
    // Ctrl+V into the target, after checking it is still in front.
    bool pasteInto(WindowId target);
    // The common ending of the built-in paths: Enter when asked for, then
    // exactly one completion.
    void finishPaste(WindowId target, bool pasted, int enterDelayMs, int autoSendMode = -1);
    bool startWithSender(QObject *sender, const Script &script, WindowId target);

    WindowManager *m_windows = nullptr;
    ClipboardManager *m_clipboard = nullptr;
    ChromiumSender *m_chromiumSender = nullptr;
    DefaultSender *m_defaultSender = nullptr;
    QHash<int, QPointer<QObject>> m_clientSenders;
    bool m_forceAutoSend = false;
};

// The CF_HTML fragment of a script for word processors: text items escaped
// with line breaks as <br>, picture items inline as Base64 data (stored names
// only, resolved inside the images folder).
QString buildWordProcessorFragment(const Script &script);
