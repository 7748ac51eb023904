#pragma once

// The popup clients whose reminder is one of the windows of the workbench's
// own process: the Douyin shop (Feige), the Xiaohongshu Qianfan workbench and
// the WeChat store assistant. The workbench process is found once (by a
// window that passes the client's process-name test) and reused while it
// lives; its windows are searched for the reminder, every candidate runs
// through a filter that names its reason for refusing a window, and the
// reminder is clicked at up to three points with a guarded synthetic click
// plus mouse messages posted to the reminder (and the child under the point)
// alone, until the workbench comes to the front.
// None of these reminders shows its buyer in a form the program reads: they
// are web or Direct3D surfaces that draw the buyer, titled with the client's
// fixed words ("商家消息窗口", "待处理会话", "新消息", "Chrome Legacy
// Window") or nothing; their clicks open a conversation the turn cannot name.

#include "autoreply/PopupClientHandler.h"

#include <QList>

class FilteredPopupHandler : public PopupClientHandler
{
    Q_OBJECT

public:
    using ProcessId = tivra::platform::ProcessId;

    // What the three differ in, besides their candidate search.
    struct FilterProfile
    {
        int minWidth;
        int minHeight;
        int maxWidth;   // 0: no maximum
        int maxHeight;
        bool offscreenSentinel;  // refuse edges at -30000 or lower
        bool virtualScreen;      // refuse rectangles outside the virtual screen
        double secondPointShare; // the second point's share of the height
        bool childSkipsDisabled; // the child under the point skips disabled children too
        bool lowHeightWarning;   // warn about popups of 40 px or less
        bool lastActivation;     // bring the workbench forward once the points are spent
        const char *filteredAtDetect;
        const char *notInFront;
    };

    struct Verdict
    {
        bool valid = false;
        tivra::platform::WinRect rect;
        QString reason;  // "invalid_hwnd", "too_small_240x59", ...
    };

    bool detectPopup() override;
    // The points in order, each clicked and posted, until the workbench is
    // in front; then, where the client asks for it, one activation of the
    // workbench.
    void clickPopupAt(WindowId popup, autoreply::Proceed proceed, autoreply::ClickDone done) override;

    // The candidate filter.
    Verdict filter(WindowId window) const;
    // The cached workbench process id (searched again when that process is gone).
    ProcessId workbenchProcessId();
    // The three click points of a popup rectangle, each held in the safe band.
    static QList<QPoint> clickPoints(const tivra::platform::WinRect &rect, double ratio, int offset,
                                     double secondShare);

protected:
    FilteredPopupHandler(const QString &key, const FilterProfile &filter, WindowManager *windows, QObject *parent);

    virtual ProcessId findWorkbenchProcess() const = 0;
    virtual WindowId findCandidate(ProcessId pid) = 0;
    // The workbench's main window, which is never a popup.
    virtual bool isMainWindow(WindowId) const { return false; }

    // The first visible window of the process list that passes test; 0 when none.
    ProcessId firstProcessWhere(bool (*test)(const FilteredPopupHandler &, WindowId)) const;
    // The largest visible root window of pid that is the client's workbench.
    WindowId workbenchMainWindow(ProcessId pid) const;
    // The visible top-level windows of pid, top of the Z order first.
    QList<WindowId> processWindows(ProcessId pid) const;
    static qint64 area(const tivra::platform::WinRect &r) { return qint64(r.width()) * r.height(); }

private:
    void clickPoint(WindowId popup, const QList<QPoint> &points, int index, bool delivered,
                    const autoreply::Proceed &proceed, const autoreply::ClickDone &done);
    void pointsSpent(bool delivered, const autoreply::Proceed &proceed, const autoreply::ClickDone &done);
    bool postClick(WindowId popup, QPoint screen) const;
    bool workbenchInFront() const;

    FilterProfile m_filter;
    ProcessId m_pid = 0;
};

class DoudianAutoReplyHandler : public FilteredPopupHandler
{
    Q_OBJECT

public:
    DoudianAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

protected:
    ProcessId findWorkbenchProcess() const override;
    WindowId findCandidate(ProcessId pid) override;
};

class XiaohongshuAutoReplyHandler : public FilteredPopupHandler
{
    Q_OBJECT

public:
    XiaohongshuAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

protected:
    ProcessId findWorkbenchProcess() const override;
    WindowId findCandidate(ProcessId pid) override;
    bool isMainWindow(WindowId window) const override;
};

class WeChatStoreAutoReplyHandler : public FilteredPopupHandler
{
    Q_OBJECT

public:
    WeChatStoreAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, QObject *parent = nullptr);

    // A reminder's shape: at least 120 x 80 px, and a reminder title or a
    // render host without a sizing frame (or owned, or without boxes).
    bool isPopupShape(WindowId window, const QString &title, const tivra::platform::WinRect &rect) const;

protected:
    ProcessId findWorkbenchProcess() const override;
    WindowId findCandidate(ProcessId pid) override;
    bool isMainWindow(WindowId window) const override;
};
