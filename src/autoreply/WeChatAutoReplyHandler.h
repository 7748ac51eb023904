#pragma once

// What the WeChat step of auto-reply asks of the WeChat client beyond a
// sender: WeChat shows no readable text, so the step works on screenshots of
// its main window and clicks conversation rows itself. A concrete handler
// finds the main window (restoring it when minimised), brings it to the
// front, clicks window points and rows; this base holds the 5 s cool-down
// after a scan without result or a failed send (platform clock).

#include "autoreply/AutoReplyHandler.h"

#include <QImage>
#include <QPoint>

class WeChatAutoReplyHandler : public AutoReplyHandler
{
    Q_OBJECT

public:
    static constexpr int kCooldownMs = 5000;

    explicit WeChatAutoReplyHandler(QObject *parent = nullptr);

    // The WeChat main window, or 0. restored is set when a minimised window
    // had to be restored first.
    virtual WindowId findMainWindow(bool *restored) = 0;
    // The main window found last (0: none).
    virtual WindowId rememberedMainWindow() const = 0;
    virtual bool activateWindow(WindowId window) = 0;
    // Clicks point (window coordinates) when the window under it belongs to window.
    virtual bool clickAtWindowPoint(WindowId window, QPoint point) = 0;
    virtual bool clickFirstConversation(WindowId window) = 0;
    // Clicks the highlighted conversation row seen in image (a capture of window).
    virtual bool clickHighlightedRow(WindowId window, const QImage &image) = 0;

    bool isCooldownOver() const;
    void startCooldown();
    void clearCooldown();

private:
    qint64 m_cooldownAt = -1;  // monotonic ms; -1: none
};
