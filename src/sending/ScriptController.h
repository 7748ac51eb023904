#pragma once

#include "core/Script.h"
#include "platform/Types.h"

#include <QObject>
#include <QStringList>

class ClipboardManager;
class ManualSendLock;
class SendStrategyManager;
class WindowManager;

// The send engine's front door: every send a person starts comes through
// these entries, which take the manual-send lock, find the target window,
// hand the script to the send strategy and release the lock when that send
// (and only that send) completes.
//
// Only the send entries live here so far; the library operations of the
// controller facade join them as they are built.
class ScriptController : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    explicit ScriptController(QObject *parent = nullptr);
    ~ScriptController() override;

    ClipboardManager *clipboardManager() const { return m_clipboard; }
    WindowManager *windowManager() const { return m_windows; }
    SendStrategyManager *sendStrategyManager() const { return m_strategy; }
    ManualSendLock *manualSendLock() const { return m_lock; }

    // The core manual send; true when a sender started.
    bool sendScriptByWindowType(const Script &script, int dedupeHint = 0, bool forceAutoSend = false);
    bool sendScript(const Script &script) { return sendScriptByWindowType(script); }
    bool sendScriptDirect(const Script &script, bool forceAutoSend) { return sendScriptByWindowType(script, 0, forceAutoSend); }
    // overrideMode: > 0 press Enter, 0 do not, < 0 the stored setting.
    bool sendScriptWithAutoSend(const Script &script, int overrideMode);
    bool sendTextContent(const QString &text, int dedupeHint, int overrideMode);
    bool sendScriptToWindow(const Script &script, WindowId window);
    // Files take no lock.
    bool sendFilesByWindowType(const QStringList &files, int overrideMode = -1);
    bool sendFileByWindowType(const QString &file) { return sendFilesByWindowType({file}); }

    // The target: the docked chat window or the most recent external window,
    // visible and not minimised; 0 when there is none.
    WindowId resolveTargetWindow() const;

    // Whether an attachment path may be sent: an existing file inside the
    // user's attachments folder.
    static bool isSendableAttachment(const QString &path);

signals:
    void sendCompleted(bool success);

private:
    bool startSend(const Script &script, qint32 key, WindowId target, bool forceAutoSend, int overrideMode);
    void followUpAttachment(const Script &script, WindowId target);

    ClipboardManager *m_clipboard = nullptr;
    WindowManager *m_windows = nullptr;
    SendStrategyManager *m_strategy = nullptr;
    ManualSendLock *m_lock = nullptr;
    quint64 m_sendToken = 0;  // the token of the script send in progress
};
