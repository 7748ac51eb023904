#pragma once

// The auto-reply handler of the Agiso delivery assistant for Pinduoduo: finds
// the assistant's window, clicks conversations (a scanned row or a point of a
// capture), remembers the conversations it answered (no second reply to the
// same session within 30 s, nor to the same conversation state; forgotten
// after 30 minutes) and types a reply into the assistant only. Reading the
// assistant's window directly is not available here: the pending-session
// scan reports no success and the chat read nothing, so the reply cycle
// finds conversations on screenshots.

#include "autoreply/VisionListHandler.h"

#include <QMap>
#include <QRect>
#include <QStringList>

class ClipboardManager;
class ScriptSender;
class WindowManager;

// One row of a pending-session scan. rect: screen coordinates, right and
// bottom inclusive.
struct AgisoPendingSession
{
    QString nickname;
    QString preview;
    QString extra;
    QString elementId;
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
};

// What a read of a chat area found.
struct AssistChatMessage
{
    QStringList customerMessages;
    QString contextText;
    QStringList rawTexts;
};

class AgisoAutoReplyHandler : public VisionListHandler
{
    Q_OBJECT

public:
    static constexpr qint64 kRepeatGuardMs = 30000;
    static constexpr qint64 kForgetAfterMs = 1800000;
    static constexpr int kFrontWaitMs = 80;  // between the foreground request and a click

    // sender: used instead of the Agiso sender (tests); owned.
    AgisoAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, ScriptSender *sender = nullptr,
                          QObject *parent = nullptr);
    ~AgisoAutoReplyHandler() override;

    // The first visible assistant window.
    WindowId findMainWindow() override;
    WindowId rememberedMainWindow() const override { return m_window; }
    void activateWindow(WindowId window, Proceed proceed, Done done) override;
    void clickAtWindowPoint(WindowId window, QPoint point, Proceed proceed, Done done) override;
    void clickFirstConversation(WindowId, Proceed, Done done) override { done(false); }

    // The conversations waiting for an answer; *ok false when the window
    // could not be read (always here).
    virtual QList<AgisoPendingSession> scanPendingSessions(WindowId window, bool *ok);
    // The chat area of window (nothing here).
    virtual AssistChatMessage readChatContext(WindowId window);
    void clickSession(WindowId window, const AgisoPendingSession &session, Proceed proceed, Done done);
    static QPoint sessionClickPoint(const AgisoPendingSession &session);

    // ---- session memory and the check that the clicked session opened
    static QString sessionKey(const AgisoPendingSession &session);
    static QString normalizeSessionText(const QString &text);
    static bool textsMatch(const QString &a, const QString &b);
    static bool verifySessionSwitch(const AgisoPendingSession &session, const AssistChatMessage &chat);
    static QString contextFingerprint(const AssistChatMessage &chat);
    bool shouldReplySession(const QString &sessionKey, const QString &contextKey);
    void markSessionHandled(const QString &sessionKey, const QString &contextKey);

    void sendScript(const Script &script, WindowId window) override;
    void abortSend() override;

private:
    void purge(qint64 now);

    ScriptSender *m_sender = nullptr;
    QObject *m_senderObject = nullptr;
    WindowId m_window = 0;
    QMap<QString, qint64> m_handled;  // session key -> wall ms of the reply
    QMap<QString, QString> m_lastContext;
};
