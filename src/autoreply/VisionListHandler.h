#pragma once

// What the screenshot-driven reply cycles ask of a list client's handler
// (DingTalk, WeCom, WeChat, the 1688 workbench): the client shows its
// conversations as a list inside one main window, so the cycle captures that
// window, lets the vision service point at an unread row and has the handler
// click it. The handler finds the main window (restoring it when minimised),
// brings it to the front, clicks window points (only when the window under
// the point belongs to the target) and knows where its conversation list
// lies. This base holds the 5 s cool-down between scans (platform clock).

#include "autoreply/AutoReplyHandler.h"

#include <QPoint>
#include <QRect>

class VisionListHandler : public AutoReplyHandler
{
    Q_OBJECT

public:
    static constexpr int kCooldownMs = 5000;

    explicit VisionListHandler(const QString &key, QObject *parent = nullptr);

    // The client's main window, or 0. restored is set when a minimised
    // window had to be restored first.
    virtual WindowId findMainWindow(bool *restored) = 0;
    // The main window found last (0: none).
    virtual WindowId rememberedMainWindow() const = 0;
    virtual bool activateWindow(WindowId window) = 0;
    // Clicks point (window coordinates, as in a capture of window) when the
    // window under it belongs to window.
    virtual bool clickAtWindowPoint(WindowId window, QPoint point) = 0;
    virtual bool clickFirstConversation(WindowId window) = 0;
    // Where the conversation list lies in window coordinates; a vision point
    // outside it is not clicked. Default: the whole window.
    virtual QRect chatListArea(WindowId window);
    // The window a reply is typed into once window's conversation is open.
    virtual WindowId replyTarget(WindowId window) { return window; }

    bool isCooldownOver() const;
    void startCooldown();
    void clearCooldown();

private:
    qint64 m_cooldownAt = -1;  // monotonic ms; -1: none
};
