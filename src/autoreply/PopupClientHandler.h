#pragma once

// The frame every popup client's auto-reply handler shares: the popup found
// last, the hold-off of the popup handled last, the guarded synthetic click,
// the checks before a script goes to the client's sender, and the client's
// process-name and workbench tests. The clients differ by the data of their
// ClientProfile row and by their popup search and click, which the
// subclasses implement.
//
// Safety rules kept here for all of them:
//  - a synthetic click is clamped into the target's rectangle and made only
//    while the window under the point belongs to the target's root;
//  - a window counts as the client's only when its process name passes the
//    client's test; an unreadable process name fails (no browser tab whose
//    title carries a workbench's words is ever taken for a client);
//  - a refused script ends with exactly one sendCompleted(false).
//
// No popup client's reminder shows its buyer in a form the program reads:
// each draws the buyer, a count and the message inside a window whose title
// and class are the client's own (see each client's handler), so a turn's
// click of a reminder opens a conversation it cannot name. The text a turn
// left in that chat's input is still known for the program's own where the
// user typed nothing in that window (SendLeftover).

#include "autoreply/AutoReplyHandler.h"
#include "platform/Types.h"

#include <QPoint>

#include <functional>

class ClipboardManager;
class ScriptSender;
class WindowManager;

struct PopupInfo
{
    bool detected = false;
    tivra::platform::WindowId popup = 0;
    tivra::platform::WinRect rect;
    int width = 0;
    int height = 0;
};

class PopupClientHandler : public AutoReplyHandler
{
    Q_OBJECT

public:
    static constexpr int kHoldOffMs = 5000;
    static constexpr int kBackOffMs = 60000;
    static constexpr int kBackOffFailures = 3;

    // What a popup client is, as data.
    struct ClientProfile
    {
        const char *key;
        const char *tag;  // opens every log line: "[PinduoduoHandler]"
        // The client's process name test (the name as the system reports it).
        bool (*processTest)(const QString &processName);
        // The client's workbench test of a root window (the process test comes first).
        bool (*workbenchTest)(WindowManager *windows, WindowId root);
        // Warnings; an empty text logs nothing.
        const char *emptyScript;
        const char *noWindow;
        const char *notWorkbench;
        const char *noPopup;
        const char *clickFailed;  // a synthetic click could not be made
    };

    // The row of a popup client ("pinduoduo", "jingdong", "qianniu", "doudian",
    // "xiaohongshu", "wechatstore").
    static const ClientProfile &profileOf(const QString &key);

    ~PopupClientHandler() override;

    const ClientProfile &profile() const { return m_profile; }
    WindowManager *windowManager() const { return m_windows; }

    // ---- AutoReplyHandler
    WindowId popupWindow() override;
    bool shouldHandlePopup(WindowId popup) override;
    void clickPopup(autoreply::Proceed proceed, autoreply::ClickDone done) override;
    void markPopupHandled(WindowId popup) override;
    // A failed click or binding: the popup waits its hold-off again, and from
    // the third failure in a row it waits kBackOffMs.
    void markPopupClickFailed(WindowId popup) override;
    void markPopupAnswered() override;
    void resetPopupTracking() override;
    void sendScript(const Script &script, WindowId window) override;
    void abortSend() override;

    // The stored popup (detecting first when none is stored).
    PopupInfo popupInfo();
    // Clicks a given popup; done(true) when the click counts as done.
    virtual void clickPopupAt(WindowId popup, autoreply::Proceed proceed, autoreply::ClickDone done) = 0;
    // A plain text sent as a script of that text.
    void sendText(const QString &text, WindowId window);
    int consecutiveFailures() const { return m_failures; }
    WindowId lastHandledPopup() const { return m_lastPopup; }

    // The client's process test on the window's process (false when the
    // name cannot be read).
    bool isClientProcessWindow(WindowId window) const;
    // The window's root is the client's workbench (process test included).
    bool isClientWorkbench(WindowId window) const;

protected:
    PopupClientHandler(const QString &key, WindowManager *windows, QObject *parent);
    // Takes ownership (through the Qt parent) of the client's sender.
    template<typename SenderType>
    void createSender(ClipboardManager *clipboard, WindowManager *windows)
    {
        useSender(new SenderType(clipboard, windows, this));
    }

    // The hold-off of the popup handled last, in ms.
    virtual int holdOffMs() const;
    // Runs right before a checked script goes to the sender.
    virtual void beforeSend(const Script &, WindowId) {}

    void storePopup(WindowId popup, const tivra::platform::WinRect &rect, bool detected);
    void clearPopup();
    bool hasStoredPopup() const { return m_info.detected && m_info.popup != 0; }
    // The last handled popup and its time are replaced; marks are cleared.
    void rememberPopup(WindowId popup);
    qint64 nowMs() const;

    // The guarded synthetic click at a screen point (autoreply::clickAt),
    // clamped into target's rectangle.
    void simulateClick(WindowId target, QPoint point, autoreply::Proceed proceed, autoreply::ClickDone done);
    // Runs next after ms on the platform clock, unless proceed says no by
    // then (done(false) instead).
    void later(int ms, const autoreply::Proceed &proceed, const autoreply::ClickDone &done, std::function<void()> next);

    void warn(const char *text) const;
    QString tag() const;

    PopupInfo m_info;  // the outcome of the last detection

private:
    void useSender(ScriptSender *sender);

    ClientProfile m_profile;
    WindowManager *m_windows = nullptr;
    ScriptSender *m_sender = nullptr;
    WindowId m_lastPopup = 0;
    qint64 m_lastAtMs = -1;  // monotonic; -1: none
    int m_failures = 0;
};
