#pragma once

// The auto-reply handler of the QQ desktop client: finds QQ's main window,
// brings it to the front, clicks conversation rows (by point, by rectangle,
// the first row), puts QQ back to its list after a reply, refuses QQ's own
// system conversations, keeps the 5 s scan cool-down and types a reply into
// the bound QQ window only. UI Automation reads nothing here: its entry
// points answer empty and the capability cache remembers that per QQ
// executable, so the reply cycle works on screenshots.

#include "autoreply/QQCapabilityCache.h"
#include "autoreply/VisionListHandler.h"

#include <QRect>
#include <QStringList>

class ClipboardManager;
class ScriptSender;
class WindowManager;

class QQAutoReplyHandler : public VisionListHandler
{
    Q_OBJECT

public:
    // Each wait of the activation (after a restore, a show, the foreground).
    static constexpr int kActivationWaitMs = 300;

    // sender: used instead of the QQ sender (tests); owned. cachePath: the
    // capability file (empty: the data folder's).
    QQAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, ScriptSender *sender = nullptr,
                       const QString &cachePath = QString(), QObject *parent = nullptr);
    ~QQAutoReplyHandler() override;

    static const QStringList &exclusionTitles();
    // The title, trimmed, is or begins with an exclusion title (case-sensitive).
    static bool isExcludedTitle(const QString &title);

    WindowId findMainWindow() override;
    WindowId minimisedMainWindow() override;
    WindowId rememberedMainWindow() const override { return m_mainWindow; }
    void activateWindow(WindowId window, Proceed proceed, Done done) override;
    // Clicks the 5 x 5 square around point (window coordinates) and
    // remembers it as the conversation clicked last.
    void clickAtWindowPoint(WindowId window, QPoint point, Proceed proceed, Done done) override;
    // The conversation clicked last is forgotten first.
    void clickConversation(WindowId window, QPoint point, const QString &title, Proceed proceed, Done done) override;
    void clickFirstConversation(WindowId window, Proceed proceed, Done done) override;
    QRect chatListArea(WindowId window) override;

    void clickConversationRect(WindowId window, const QRect &screenRect, const QString &title, Proceed proceed,
                               Done done);
    void clickConversationPoint(WindowId window, QPoint point, const QString &title, Proceed proceed, Done done);
    // The conversation clicked last again, else the first row.
    void restoreListBaseState(WindowId window, Proceed proceed, Done done);
    void restoreAfterNoReply(WindowId window, Proceed proceed, std::function<void()> done) override
    {
        restoreListBaseState(window, std::move(proceed), [done](bool) { done(); });
    }
    void clearLastConversation();
    // The cool-down ends and the conversation clicked last is forgotten.
    void resetScanState();
    void resetAfterSend() override { resetScanState(); }

    // ---- UI Automation (reads nothing here) and its capability cache
    bool uiaUnreadCapability(WindowId window);
    bool uiaChatCapability(WindowId window);
    void setUiaUnreadCapability(WindowId window, bool available);
    void setUiaChatCapability(WindowId window, bool available);
    bool isUnreadUnavailable() const { return m_unreadUnavailable; }
    bool isChatUnavailable() const { return m_chatUnavailable; }
    // Both return nothing and mark their capability unavailable.
    int scanUnreadConversations(WindowId window);
    QStringList readChatContext(WindowId window, int maxMessages);
    static std::optional<QQExecutableIdentity> identityOf(WindowId window);
    QQCapabilityCache &capabilityCache() { return m_cache; }

    void sendScript(const Script &script, WindowId window) override;
    void abortSend() override;

    // The first row's screen point for a window at rect (pure).
    static QPoint firstRowPoint(const QRect &window, double scale);

private:
    bool capability(WindowId window, QQCapabilityCache::Kind kind);
    void setCapability(WindowId window, QQCapabilityCache::Kind kind, bool available);
    QList<WindowId> visibleQQWindows(tivra::platform::ProcessId *firstPid) const;
    static WindowId chooseMain(const QList<WindowId> &windows);

    ScriptSender *m_sender = nullptr;
    QObject *m_senderObject = nullptr;
    WindowId m_mainWindow = 0;
    QRect m_lastRect;
    QString m_lastTitle;
    bool m_unreadUnavailable = false;
    bool m_chatUnavailable = false;
    QQCapabilityCache m_cache;
};
