#include "autoreply/PopupClientHandlers.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"
#include "sending/senders/MerchantSenders.h"

#include <QDebug>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

// ---------------------------------------------------------------- Pinduoduo

PinduoduoAutoReplyHandler::PinduoduoAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows,
                                                     QObject *parent)
    : PopupClientHandler(QStringLiteral("pinduoduo"), windows, parent)
{
    createSender<PinduoduoSender>(clipboard, windows);
}

bool PinduoduoAutoReplyHandler::detectPopup()
{
    p::Windows &w = p::current().windows();
    WindowId candidate = 0;
    for (WindowId id : w.topLevelWindows()) {
        if (!w.isVisible(id))
            continue;
        const QString cls = WindowManager::getWindowClassName(id);
        // Only a reminder of a Pinduoduo process counts; a window whose
        // process cannot be read is none.
        if ((cls == QLatin1String("MsgRemindDlg") || cls.contains(QLatin1String("MsgRemind"), Qt::CaseInsensitive))
            && isClientProcessWindow(id)) {
            candidate = id;
            break;
        }
    }
    const std::optional<p::WinRect> rect = candidate ? w.windowRect(candidate) : std::nullopt;
    if (!candidate || !rect) {
        clearPopup();
        return false;
    }
    storePopup(candidate, *rect, true);
    const QString title = WindowManager::getWindowTitle(candidate).left(255);
    for (const char *notice : {"系统通知", "温馨提示", "提醒", "更新公告", "拼多多商家后台", "订单", "发货"}) {
        if (title.contains(QString::fromUtf8(notice))) {
            m_info.detected = false;
            return false;
        }
    }
    return true;
}

void PinduoduoAutoReplyHandler::clickPopupAt(WindowId popup, autoreply::Proceed proceed, autoreply::ClickDone done)
{
    if (!popup || !p::current().windows().isWindow(popup)) {
        warn("无效的弹窗句柄");
        done(false);
        return;
    }
    const std::optional<p::WinRect> rect = p::current().windows().windowRect(popup);
    if (!rect) {
        warn("获取弹窗位置失败");
        done(false);
        return;
    }
    const QPoint point(rect->left + int(rect->width() * clickXRatio()), rect->top + clickYOffset());
    simulateClick(popup, point, std::move(proceed), [this, done](bool clicked) {
        if (!clicked)
            warn("点击弹窗失败");
        done(clicked);
    });
}

int PinduoduoAutoReplyHandler::holdOffMs() const
{
    return m_noReply ? kNoReplyHoldOffMs : PopupClientHandler::holdOffMs();
}

void PinduoduoAutoReplyHandler::markPopupHandled(WindowId popup)
{
    PopupClientHandler::markPopupHandled(popup);
    m_noReply = false;
}

void PinduoduoAutoReplyHandler::markPopupNoReply(WindowId popup)
{
    rememberPopup(popup);
    m_noReply = true;
}

void PinduoduoAutoReplyHandler::resetPopupTracking()
{
    PopupClientHandler::resetPopupTracking();
    m_noReply = false;
}

// ------------------------------------------------------------------ Qianniu

QianniuAutoReplyHandler::QianniuAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : PopupClientHandler(QStringLiteral("qianniu"), windows, parent)
{
    createSender<QianniuSender>(clipboard, windows);
}

bool QianniuAutoReplyHandler::passes(WindowId window, bool classTest, p::WinRect *rect) const
{
    p::Windows &w = p::current().windows();
    if (!w.isVisible(window) || !w.isEnabled(window))
        return false;
    if (classTest
        && !WindowManager::getWindowClassName(window).contains(QLatin1String("QWindowToolSaveBits"), Qt::CaseInsensitive))
        return false;
    if (!isClientProcessWindow(window))
        return false;
    const std::optional<p::WinRect> r = w.windowRect(window);
    if (!r || r->width() < 200 || r->width() > 1000 || r->height() < 60 || r->height() > 600)
        return false;
    if (!WindowManager::getWindowTitle(window).left(255).contains(QStringLiteral("消息提醒"), Qt::CaseInsensitive))
        return false;
    *rect = *r;
    return true;
}

bool QianniuAutoReplyHandler::detectPopup()
{
    const QList<WindowId> windows = p::current().windows().topLevelWindows();
    WindowId best = 0;
    p::WinRect bestRect;
    int bestScore = 0;
    for (WindowId id : windows) {
        p::WinRect r;
        if (!passes(id, true, &r))
            continue;
        const int score = qAbs(r.width() - 400) + qAbs(r.height() - 120);
        if (!best || score < bestScore) {
            best = id;
            bestRect = r;
            bestScore = score;
        }
    }
    if (!best) {
        for (WindowId id : windows) {
            if (passes(id, false, &bestRect)) {
                best = id;
                break;
            }
        }
    }
    if (!best) {
        clearPopup();
        return false;
    }
    storePopup(best, bestRect, true);
    return true;
}

QPoint QianniuAutoReplyHandler::clickPoint(const p::WinRect &rect, double ratio, int offset)
{
    const int x = rect.left + int(rect.width() * ratio);
    const int y = rect.height() < 40 ? rect.top + 20 : qBound(rect.top + 20, rect.top + offset, rect.bottom - 20);
    return QPoint(x, y);
}

bool QianniuAutoReplyHandler::showIfHidden(WindowId window)
{
    p::Platform &platform = p::current();
    p::Windows &w = platform.windows();
    if (w.isIconic(window)) {
        platform.control().showWindow(window, w32::SW_RESTORE);
        return true;
    }
    if (!w.isVisible(window)) {
        platform.control().showWindow(window, w32::SW_SHOW);
        return true;
    }
    return false;
}

void QianniuAutoReplyHandler::bringToFront(WindowId window)
{
    p::Platform &platform = p::current();
    p::Windows &w = platform.windows();
    p::WindowControl &control = platform.control();
    const WindowId foreground = w.foregroundWindow();
    if (foreground == window)
        return;
    const p::ThreadId self = platform.system().currentThreadId();
    const p::ThreadId foregroundThread = foreground ? w.threadProcess(foreground).tid : 0;
    const p::Windows::ThreadProcess target = w.threadProcess(window);
    const bool attachForeground = foreground && foregroundThread && foregroundThread != self;
    const bool attachTarget = target.tid && target.tid != self && target.tid != foregroundThread;
    if (attachForeground)
        control.attachThreadInput(self, foregroundThread, true);
    if (attachTarget)
        control.attachThreadInput(self, target.tid, true);
    if (foreground && w.threadProcess(foreground).pid == platform.system().currentProcessId() && target.pid)
        control.allowSetForegroundWindow(target.pid);
    control.bringWindowToTop(window);
    control.setForegroundWindow(window);
    control.setActiveWindow(window);
    if (attachTarget)
        control.attachThreadInput(self, target.tid, false);
    if (attachForeground)
        control.attachThreadInput(self, foregroundThread, false);
}

void QianniuAutoReplyHandler::clickPopupAt(WindowId popup, autoreply::Proceed proceed, autoreply::ClickDone done)
{
    p::Windows &w = p::current().windows();
    if (!popup || !w.isWindow(popup)) {
        qWarning().noquote() << tag() << "invalid popup hwnd";
        done(false);
        return;
    }
    if (!w.windowRect(popup)) {
        qWarning().noquote() << tag() << "failed to query popup rect";
        done(false);
        return;
    }
    if (proceed && !proceed()) {
        done(false);
        return;
    }
    const int shown = showIfHidden(popup) ? kShowWaitMs : 0;
    later(shown, proceed, done, [this, popup, proceed, done] {
        bringToFront(popup);
        later(kActivationWaitMs, proceed, done, [this, popup, proceed, done] {
            const std::optional<p::WinRect> rect = p::current().windows().windowRect(popup);
            if (!rect) {
                qWarning().noquote() << tag() << "failed to re-query popup rect after activate";
                done(false);
                return;
            }
            simulateClick(popup, clickPoint(*rect, clickXRatio(), clickYOffset()), proceed, [this, done](bool ok) {
                if (!ok)
                    qWarning().noquote() << tag() << "simulateClick failed";
                done(ok);
            });
        });
    });
}
