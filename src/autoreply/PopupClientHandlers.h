#pragma once

// The two popup clients whose reminder has a class of its own and is clicked
// at one point: the Pinduoduo merchant workbench and Qianniu.

#include "autoreply/PopupClientHandler.h"

// The reminder is the first visible window of class "MsgRemindDlg" (or a
// class containing "MsgRemind"), of a Pinduoduo process, whose title is not a
// system notice. A popup whose conversation found no reply is held back for
// five minutes. The reminder draws its buyer and message inside itself; its
// title is no buyer's name the program could tell from any other text: it
// names no conversation.
class PinduoduoAutoReplyHandler : public PopupClientHandler
{
    Q_OBJECT

public:
    static constexpr int kNoReplyHoldOffMs = 300000;

    PinduoduoAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    bool detectPopup() override;
    void clickPopupAt(WindowId popup, autoreply::Proceed proceed, autoreply::ClickDone done) override;
    void markPopupHandled(WindowId popup) override;
    void markPopupNoReply(WindowId popup) override;
    void resetPopupTracking() override;

protected:
    int holdOffMs() const override;

private:
    bool m_noReply = false;
};

// The reminder is a window of an AliWorkbench process titled "消息提醒",
// 200-1000 x 60-600 px, the one closest to 400 x 120 among those of class
// "QWindowToolSaveBits" (else the first of any class); it is brought to the
// front and clicked at one point held 20 px inside its top and bottom. Its
// title is the fixed "消息提醒" and it draws the buyer in its own Qt painting:
// it names no conversation.
class QianniuAutoReplyHandler : public PopupClientHandler
{
    Q_OBJECT

public:
    QianniuAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    bool detectPopup() override;
    void clickPopupAt(WindowId popup, autoreply::Proceed proceed, autoreply::ClickDone done) override;

    // The click point of a popup rectangle.
    static QPoint clickPoint(const tivra::platform::WinRect &rect, double ratio, int offset);

private:
    static constexpr int kShowWaitMs = 150;        // after restoring or showing the popup
    static constexpr int kActivationWaitMs = 120;  // after bringing it to the front

    bool passes(WindowId window, bool classTest, tivra::platform::WinRect *rect) const;
    // Restores or shows the window (true when it had to), for the wait
    // before bringToFront.
    static bool showIfHidden(WindowId window);
    // Makes the window the foreground window; only the popup's own process
    // is allowed to take the foreground.
    static void bringToFront(WindowId window);
};
