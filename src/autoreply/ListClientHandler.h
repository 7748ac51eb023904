#pragma once

// The auto-reply handler of the list clients DingTalk, WeCom and WeChat. The
// three work alike and differ only in the values of their ListClientProfile:
// how the main window is recognised and chosen, the waits of the activation,
// whether the activation clicks the title bar, where the first conversation
// and the conversation list lie, and which sender types the reply.
//
// Every click lands only where the window under the point belongs to the
// target window; a reply goes only into the root of the window it was given
// and only when that root passes the client's test.

#include "autoreply/WeChatAutoReplyHandler.h"

#include <QImage>
#include <QRect>
#include <QStringList>

#include <functional>
#include <optional>

class ClipboardManager;
class ScriptSender;
class WindowManager;

struct ListClientProfile
{
    using WindowId = tivra::platform::WindowId;
    using WindowTest = bool (*)(WindowId);
    // Where the first conversation of the list is clicked.
    enum class FirstRow {
        ListChild,     // a third into the list child, 36 px (scaled) below its top
        WeComColumn,   // a third into the 3.4 %..20.8 % column, 80 px (scaled) down
        WeChatColumn,  // a third into the 75..280 px (scaled) column, 105 px (scaled) down
    };

    QString key;
    const char *logTag = "";
    WindowTest clientTest = nullptr;  // the main-window search
    WindowTest sendTest = nullptr;    // the root window a reply goes into
    QStringList exeNames;             // process executables, whole names …
    bool exeNamePrefix = false;       // … or name prefixes
    bool visibleOnly = true;          // the search skips hidden windows
    bool needsListChild = false;      // the main window has the conversation-list child
    int restoreWaitMs = 200;          // after restoring a minimised window
    int showCommand = 9;              // SW_RESTORE or SW_SHOW for a hidden window
    int showWaitMs = 200;
    bool titleBarClick = false;       // the activation clicks the title bar
    int finalWaitMs = 200;            // the activation's last wait
    FirstRow firstRow = FirstRow::ListChild;
    bool clickInputFirst = false;     // WeChat: the sender clicks into the input first
    std::function<ScriptSender *(ClipboardManager *, WindowManager *, QObject *)> makeSender;
};

namespace autoreply {
const ListClientProfile &dingTalkProfile();
const ListClientProfile &weComProfile();
const ListClientProfile &weChatProfile();
}

class ListClientHandler : public WeChatAutoReplyHandler
{
    Q_OBJECT

public:
    static constexpr int kMaxCandidates = 32;

    // sender: used instead of the profile's own sender (tests); owned.
    ListClientHandler(const ListClientProfile &profile, ClipboardManager *clipboard, WindowManager *windows,
                      ScriptSender *sender = nullptr, QObject *parent = nullptr);
    ~ListClientHandler() override;

    const ListClientProfile &profile() const { return m_profile; }

    WindowId findMainWindow() override;
    WindowId minimisedMainWindow() override;
    WindowId rememberedMainWindow() const override { return m_mainWindow; }
    void activateWindow(WindowId window, Proceed proceed, Done done) override;
    void clickAtWindowPoint(WindowId window, QPoint point, Proceed proceed, Done done) override;
    void clickFirstConversation(WindowId window, Proceed proceed, Done done) override;
    void clickHighlightedRow(WindowId window, const QImage &image, Proceed proceed, Done done) override;
    QRect chatListArea(WindowId window) override;
    WindowId replyTarget(WindowId window) override;

    void sendScript(const Script &script, WindowId window) override;
    void abortSend() override;

    // DingTalk's list and chat panes (descendants whose title holds
    // "ConvTabListView" / "DTIMContentModule"); 0 when missing.
    WindowId findConversationList(WindowId window) const;
    WindowId findContentModule(WindowId window) const;
    // The window's DPI / 96; else the primary screen's; else 1.
    static double dpiScale(WindowId window);

    // ---- the point maths (pure)
    // A point of a capture of the window at reference (screen rectangle),
    // bounded into it; empty reference: nullopt.
    static std::optional<QPoint> screenPoint(const QRect &reference, QPoint imagePoint);
    // The first conversation's screen point; list: the list child's screen
    // rectangle (ListChild only).
    static std::optional<QPoint> firstConversationPoint(ListClientProfile::FirstRow kind, const QRect &window,
                                                        const QRect &list, double scale);
    // The conversation list in window coordinates for a window of size.
    static QRect listColumn(ListClientProfile::FirstRow kind, const QSize &size, double scale);
    // The green-marked row of a WeChat capture as a capture point; nullopt
    // when no row is green enough.
    static std::optional<QPoint> greenRowPoint(const QImage &image, double scale);

    // The minimised main window of the client's process pid (the largest
    // normal rectangle among those that pass test), or 0.
    static WindowId largestMinimised(tivra::platform::ProcessId pid, bool (*test)(WindowId));

private:
    QList<WindowId> collectCandidates(tivra::platform::ProcessId *firstPid) const;
    WindowId choose(const QList<WindowId> &candidates) const;
    WindowId findChildByTitle(WindowId window, const QString &text) const;
    void clickScreenPoint(WindowId target, QPoint screen, const char *what, Proceed proceed, Done done);
    void bringToFront(WindowId window, Proceed proceed, Done done);
    void refuseSend(const QString &warning);

    ListClientProfile m_profile;
    ClipboardManager *m_clipboard = nullptr;
    WindowManager *m_windows = nullptr;
    ScriptSender *m_sender = nullptr;
    QObject *m_senderObject = nullptr;
    WindowId m_mainWindow = 0;
};
