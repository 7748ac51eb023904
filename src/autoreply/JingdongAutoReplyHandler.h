#pragma once

// The Jingdong workbench (Jingmai with its Dongdong chat). Its reminder is
// found by a scored search (class "QWindowToolSaveBits", 200-1000 x 60-600 px,
// closest to 520 x 180; else any class), and clicked at up to three points.
// A click counts only when it is seen to work: the popup closes or moves, or
// the workbench comes to the front where it was not before the click.
// The reminder's title says only that customers wait ("待回复顾客", or
// "新消息提醒" with the client's name, a count at most) and the buyer is
// drawn inside it: it names no conversation.

#include "autoreply/PopupClientHandler.h"

#include <QList>

#include <memory>

class JingdongAutoReplyHandler : public PopupClientHandler
{
    Q_OBJECT

public:
    struct ClickPoint
    {
        const char *label;  // "primary-bottom", "fallback-top", "fallback-middle"
        QPoint point;
    };

    JingdongAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    bool detectPopup() override;
    // The points in order, each followed by a look whether the workbench came.
    void clickPopupAt(WindowId popup, autoreply::Proceed proceed, autoreply::ClickDone done) override;
    // The largest visible Jingdong workbench window (its root), or 0.
    WindowId findWorkbenchWindow() const;

    // The reminder title rule.
    static bool isReminderTitle(const QString &title);
    // The three click points of a popup rectangle, in the order tried.
    static QList<ClickPoint> clickPoints(const tivra::platform::WinRect &rect, double ratio, int offsetFromBottom);

protected:
    void beforeSend(const Script &script, WindowId window) override;

private:
    struct ClickRun;
    void tryPoint(std::shared_ptr<const ClickRun> run, int index);
    void waitForWorkbench(std::shared_ptr<const ClickRun> run, int index, int wait);
    bool isCandidate(WindowId window, bool firstPass, tivra::platform::WinRect *rect) const;
    bool isWorkbenchInFront(WindowId foreground, WindowId popup) const;
};
