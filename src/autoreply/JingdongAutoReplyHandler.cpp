#include "autoreply/JingdongAutoReplyHandler.h"

#include "platform/Platform.h"
#include "sending/WindowManager.h"
#include "sending/senders/MerchantSenders.h"
#include "storage/ScriptModel.h"

#include <QDebug>

namespace p = tivra::platform;

namespace {

const char *const kReminderClass = "QWindowToolSaveBits";
constexpr int kAfterClickMs = 450;
constexpr int kClosedWaitsMs[] = {200, 400, 600};

int heldInside(int y, const p::WinRect &r)
{
    // When the bounds cross, the top one wins.
    return qMax(r.top + 20, qMin(y, r.bottom - 20));
}

const char *yesNo(bool value)
{
    return value ? "true" : "false";
}

} // namespace

JingdongAutoReplyHandler::JingdongAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows,
                                                   QObject *parent)
    : PopupClientHandler(QStringLiteral("jingdong"), windows, parent)
{
    createSender<JingdongSender>(clipboard, windows);
}

bool JingdongAutoReplyHandler::isReminderTitle(const QString &title)
{
    return title.contains(QStringLiteral("待回复顾客"))
           || (title.contains(QStringLiteral("新消息提醒"))
               && (title.contains(QStringLiteral("咚咚")) || title.contains(QStringLiteral("融合工作台"))));
}

bool JingdongAutoReplyHandler::isCandidate(WindowId window, bool firstPass, p::WinRect *rect) const
{
    p::Windows &w = p::current().windows();
    if (!windowManager() || !w.isVisible(window) || !w.isEnabled(window))
        return false;
    if (firstPass
        && !WindowManager::getWindowClassName(window).contains(QLatin1String(kReminderClass), Qt::CaseInsensitive))
        return false;
    if (!isClientProcessWindow(window))
        return false;
    const std::optional<p::WinRect> r = w.windowRect(window);
    if (!r || r->width() < 200 || r->width() > 1000 || r->height() < 60 || (firstPass && r->height() > 600))
        return false;
    if (!isReminderTitle(WindowManager::getWindowTitle(window).left(255)))
        return false;
    *rect = *r;
    return true;
}

bool JingdongAutoReplyHandler::detectPopup()
{
    const QList<WindowId> windows = p::current().windows().topLevelWindows();
    WindowId best = 0;
    p::WinRect bestRect;
    int bestScore = 1000000000;
    for (WindowId id : windows) {
        p::WinRect r;
        if (!isCandidate(id, true, &r))
            continue;
        const int score = qAbs(r.width() - 520) + qAbs(r.height() - 180);
        if (score < bestScore) {
            best = id;
            bestRect = r;
            bestScore = score;
        }
    }
    if (!best) {
        for (WindowId id : windows) {
            if (isCandidate(id, false, &bestRect)) {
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
    qInfo().noquote() << tag() << "选中弹窗 hwnd:" << best << "标题:" << WindowManager::getWindowTitle(best)
                      << "类名:" << WindowManager::getWindowClassName(best) << "rect:" << bestRect.left << bestRect.top
                      << "size:" << QStringLiteral("%1x%2").arg(bestRect.width()).arg(bestRect.height());
    return true;
}

AutoReplyHandler::WindowId JingdongAutoReplyHandler::findWorkbenchWindow() const
{
    WindowManager *windows = windowManager();
    if (!windows)
        return 0;
    p::Windows &w = p::current().windows();
    WindowId best = 0;
    qint64 bestArea = 0;
    for (WindowId id : w.topLevelWindows()) {
        if (!w.isVisible(id) || !isClientWorkbench(id))
            continue;
        const std::optional<p::WinRect> r = w.windowRect(id);
        if (!r || r->width() < 1 || r->height() < 1
            || WindowManager::getWindowTitle(id).contains(QStringLiteral("新消息提醒")))
            continue;
        const qint64 area = qint64(r->width()) * r->height();
        if (area > bestArea) {
            best = id;
            bestArea = area;
        }
    }
    return best && isClientWorkbench(best) ? WindowManager::getRootWindow(best) : 0;
}

QList<JingdongAutoReplyHandler::ClickPoint> JingdongAutoReplyHandler::clickPoints(const p::WinRect &r, double ratio,
                                                                                  int o)
{
    const int h = r.height();
    int d;
    if (h >= 100 && o <= 40)
        d = qMin(qBound(55, h / 2, 100), h - 20);
    else if (h >= 100 && o <= 45)
        d = 55;
    else if (h >= 51)
        d = o > h - 20 ? h - 20 : qMax(o, 20);
    else
        d = o > 30 ? 30 : qMax(o, 20);
    const int fallbackX = r.left + int(r.width() * qBound(0.3, ratio, 0.48));
    const int top = h <= 167 ? 55 : h <= 272 ? h / 3 : 90;
    return {{"primary-bottom", QPoint(r.left + int(r.width() * ratio), heldInside(r.bottom - d, r))},
            {"fallback-top", QPoint(fallbackX, heldInside(r.top + top, r))},
            {"fallback-middle", QPoint(fallbackX, heldInside(r.top + h / 2, r))}};
}

bool JingdongAutoReplyHandler::isWorkbenchInFront(WindowId foreground, WindowId popup) const
{
    return foreground && foreground != popup && windowManager() && isClientWorkbench(foreground);
}

bool JingdongAutoReplyHandler::clickPopup(WindowId popup)
{
    p::Platform &platform = p::current();
    p::Windows &w = platform.windows();
    if (!popup || !w.isWindow(popup)) {
        qWarning().noquote() << tag() << "invalid popup hwnd";
        return false;
    }
    const std::optional<p::WinRect> rect = w.windowRect(popup);
    if (!rect) {
        qWarning().noquote() << tag() << "failed to query popup rect";
        return false;
    }
    const QString popupTitle = WindowManager::getWindowTitle(popup);
    for (const ClickPoint &attempt : clickPoints(*rect, clickXRatio(), clickYOffset())) {
        const WindowId before = w.foregroundWindow();
        if (!simulateClick(popup, attempt.point)) {
            qWarning().noquote() << tag() << "simulateClick failed, attempt:" << attempt.label;
            continue;
        }
        reportActivity();
        platform.clock().sleepMs(kAfterClickMs);
        const bool closed = !w.isWindow(popup) || !w.isVisible(popup);
        bool moved = false;
        if (!closed) {
            if (const std::optional<p::WinRect> now = w.windowRect(popup)) {
                moved = qAbs(now->left - rect->left) >= 4 || qAbs(now->top - rect->top) >= 4
                        || qAbs(now->right - rect->right) >= 4 || qAbs(now->bottom - rect->bottom) >= 4;
            }
        }
        const WindowId fg = w.foregroundWindow();
        // A workbench that was in front already says nothing about the click.
        const bool workbenchCame = fg != before && isWorkbenchInFront(fg, popup);
        const QString fgTitle = windowManager() ? WindowManager::getWindowTitle(fg) : QString();
        if (moved || workbenchCame) {
            qInfo().noquote() << tag() << "弹窗点击完成，京麦工作台已在前台 attempt:" << attempt.label
                              << "popupTitle:" << popupTitle << "fgWorkbenchTitle:" << fgTitle
                              << "popupClosed:" << yesNo(closed) << "rectChanged:" << yesNo(moved) << "fgHwnd:" << fg;
            return true;
        }
        if (closed) {
            for (int waitMs : kClosedWaitsMs) {
                platform.clock().sleepMs(waitMs);
                const WindowId later = w.foregroundWindow();
                if (isWorkbenchInFront(later, popup)) {
                    qInfo().noquote() << tag() << "弹窗已关闭，京麦工作台随后激活 attempt:" << attempt.label
                                      << "popupTitle:" << popupTitle
                                      << "fgWorkbenchTitle:" << WindowManager::getWindowTitle(later) << "fgHwnd:" << later;
                    return true;
                }
            }
            qInfo().noquote() << tag() << "弹窗已关闭，绑定阶段将继续轮询工作台 attempt:" << attempt.label
                              << "popupTitle:" << popupTitle;
            return true;
        }
        qInfo().noquote() << tag() << "弹窗仍可见，京麦 Tab/会话可能仍在切换 attempt:" << attempt.label
                          << "point:" << attempt.point.x() << attempt.point.y() << "popupTitle:" << popupTitle
                          << "fgWorkbenchTitle:" << fgTitle << "popupClosed: false rectChanged: false fgHwnd:" << fg
                          << "fgClass:" << (windowManager() ? WindowManager::getWindowClassName(fg) : QString())
                          << "fgIsWorkbench:" << yesNo(isWorkbenchInFront(fg, popup));
    }
    qWarning().noquote() << tag() << "弹窗点击后未观察到京麦工作台激活 popupTitle:" << popupTitle;
    return false;
}

void JingdongAutoReplyHandler::beforeSend(const Script &script, WindowId window)
{
    const QString clean = ScriptModel::cleanPlainText(script);
    qInfo().noquote() << tag() << "sendScript 开始, hwnd:" << window << "title:" << WindowManager::getWindowTitle(window)
                      << "scriptId:" << script.id << "plainLen:" << script.plainContent.size()
                      << "toPlainLen:" << clean.size() << "hasImages:" << yesNo(script.hasImages())
                      << "preview:" << clean.left(40);
}
