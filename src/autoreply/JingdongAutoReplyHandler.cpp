#include "autoreply/JingdongAutoReplyHandler.h"

#include "platform/Platform.h"
#include "sending/WindowManager.h"
#include "sending/senders/MerchantSenders.h"
#include "storage/ScriptModel.h"

#include <QDebug>

#include <iterator>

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
    // Titles can carry a customer's name: only their lengths are logged.
    qInfo().noquote() << tag() << "选中弹窗 hwnd:" << best << "标题长度:" << WindowManager::getWindowTitle(best).size()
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

// One click of a popup: what the later steps need to know.
struct JingdongAutoReplyHandler::ClickRun
{
    WindowId popup = 0;
    p::WinRect rect;  // where the popup was when the click began
    QList<ClickPoint> points;
    int popupTitleLength = 0;
    autoreply::Proceed proceed;
    autoreply::ClickDone done;
};

void JingdongAutoReplyHandler::clickPopupAt(WindowId popup, autoreply::Proceed proceed, autoreply::ClickDone done)
{
    p::Windows &w = p::current().windows();
    if (!popup || !w.isWindow(popup)) {
        qWarning().noquote() << tag() << "invalid popup hwnd";
        done(false);
        return;
    }
    const std::optional<p::WinRect> rect = w.windowRect(popup);
    if (!rect) {
        qWarning().noquote() << tag() << "failed to query popup rect";
        done(false);
        return;
    }
    auto run = std::make_shared<ClickRun>();
    run->popup = popup;
    run->rect = *rect;
    run->points = clickPoints(*rect, clickXRatio(), clickYOffset());
    // Titles can carry a customer's name: only their lengths are logged.
    run->popupTitleLength = WindowManager::getWindowTitle(popup).size();
    run->proceed = std::move(proceed);
    run->done = std::move(done);
    tryPoint(run, 0);
}

void JingdongAutoReplyHandler::tryPoint(std::shared_ptr<const ClickRun> run, int index)
{
    if (index >= run->points.size()) {
        qWarning().noquote() << tag() << "弹窗点击后未观察到京麦工作台激活 popupTitleLength:" << run->popupTitleLength;
        run->done(false);
        return;
    }
    const ClickPoint attempt = run->points.at(index);
    const WindowId before = p::current().windows().foregroundWindow();
    simulateClick(run->popup, attempt.point, run->proceed, [this, run, index, attempt, before](bool clicked) {
        if (run->proceed && !run->proceed()) {
            run->done(false);
            return;
        }
        if (!clicked) {
            qWarning().noquote() << tag() << "simulateClick failed, attempt:" << attempt.label;
            tryPoint(run, index + 1);
            return;
        }
        later(kAfterClickMs, run->proceed, run->done, [this, run, index, attempt, before] {
            p::Windows &w = p::current().windows();
            const WindowId popup = run->popup;
            const bool closed = !w.isWindow(popup) || !w.isVisible(popup);
            bool moved = false;
            if (!closed) {
                if (const std::optional<p::WinRect> now = w.windowRect(popup)) {
                    const p::WinRect &was = run->rect;
                    moved = qAbs(now->left - was.left) >= 4 || qAbs(now->top - was.top) >= 4
                            || qAbs(now->right - was.right) >= 4 || qAbs(now->bottom - was.bottom) >= 4;
                }
            }
            const WindowId fg = w.foregroundWindow();
            // A workbench that was in front already says nothing about the click.
            const bool workbenchCame = fg != before && isWorkbenchInFront(fg, popup);
            const int fgTitle = windowManager() ? WindowManager::getWindowTitle(fg).size() : 0;
            if (moved || workbenchCame) {
                qInfo().noquote() << tag() << "弹窗点击完成，京麦工作台已在前台 attempt:" << attempt.label
                                  << "popupTitleLength:" << run->popupTitleLength << "fgWorkbenchTitleLength:" << fgTitle
                                  << "popupClosed:" << yesNo(closed) << "rectChanged:" << yesNo(moved)
                                  << "fgHwnd:" << fg;
                run->done(true);
                return;
            }
            if (closed) {
                waitForWorkbench(run, index, 0);
                return;
            }
            qInfo().noquote() << tag() << "弹窗仍可见，京麦 Tab/会话可能仍在切换 attempt:" << attempt.label
                              << "point:" << attempt.point.x() << attempt.point.y()
                              << "popupTitleLength:" << run->popupTitleLength << "fgWorkbenchTitleLength:" << fgTitle
                              << "popupClosed: false rectChanged: false fgHwnd:" << fg
                              << "fgClass:" << (windowManager() ? WindowManager::getWindowClassName(fg) : QString())
                              << "fgIsWorkbench:" << yesNo(isWorkbenchInFront(fg, popup));
            tryPoint(run, index + 1);
        });
    });
}

// The popup closed: the workbench usually follows a moment later.
void JingdongAutoReplyHandler::waitForWorkbench(std::shared_ptr<const ClickRun> run, int index, int wait)
{
    const char *label = run->points.at(index).label;
    if (wait >= int(std::size(kClosedWaitsMs))) {
        qInfo().noquote() << tag() << "弹窗已关闭，绑定阶段将继续轮询工作台 attempt:" << label
                          << "popupTitleLength:" << run->popupTitleLength;
        run->done(true);
        return;
    }
    later(kClosedWaitsMs[wait], run->proceed, run->done, [this, run, index, wait, label] {
        const WindowId fg = p::current().windows().foregroundWindow();
        if (!isWorkbenchInFront(fg, run->popup)) {
            waitForWorkbench(run, index, wait + 1);
            return;
        }
        qInfo().noquote() << tag() << "弹窗已关闭，京麦工作台随后激活 attempt:" << label
                          << "popupTitleLength:" << run->popupTitleLength << "fgWorkbenchTitleLength:"
                          << WindowManager::getWindowTitle(fg).size() << "fgHwnd:" << fg;
        run->done(true);
    });
}

void JingdongAutoReplyHandler::beforeSend(const Script &script, WindowId window)
{
    const QString clean = ScriptModel::cleanPlainText(script);
    qInfo().noquote() << tag() << "sendScript 开始, hwnd:" << window
                      << "titleLength:" << WindowManager::getWindowTitle(window).size()
                      << "scriptId:" << script.id << "plainLen:" << script.plainContent.size()
                      << "toPlainLen:" << clean.size() << "hasImages:" << yesNo(script.hasImages())
                      << "preview:" << clean.left(40);
}
