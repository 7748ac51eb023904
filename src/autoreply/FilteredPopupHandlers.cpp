#include "autoreply/FilteredPopupHandlers.h"

#include "autoreply/AutoReplyTables.h"
#include "dock/XiaohongshuDockHandler.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"
#include "sending/senders/FeigeSender.h"
#include "sending/senders/KwaishopMiolanSender.h"

#include <QDebug>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

constexpr int kBetweenPointsMs = 120;
constexpr int kAfterActivationMs = 150;
constexpr int kOffscreenSentinel = -30000;

bool containsAny(const QString &text, const QStringList &words, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    for (const QString &word : words) {
        if (text.contains(word, cs))
            return true;
    }
    return false;
}

QString rectText(const p::WinRect &r)
{
    return QStringLiteral("(%1,%2,%3,%4)").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
}

const QStringList &doudianExcludedTitles()
{
    static const QStringList list = {QStringLiteral("悬浮小组件"), QStringLiteral("系统通知"), QStringLiteral("温馨提示"),
                                     QStringLiteral("更新"), QStringLiteral("设置")};
    return list;
}

// Xiaohongshu and the WeChat store exclude the same titles.
const QStringList &workbenchExcludedTitles()
{
    static const QStringList list = {QStringLiteral("悬浮"), QStringLiteral("系统通知"), QStringLiteral("更新"),
                                     QStringLiteral("设置")};
    return list;
}

bool hasClass(p::WindowId window, const char *fragment)
{
    return WindowManager::getWindowClassName(window).contains(QLatin1String(fragment), Qt::CaseInsensitive);
}

} // namespace

FilteredPopupHandler::FilteredPopupHandler(const QString &key, const FilterProfile &filter, WindowManager *windows,
                                           QObject *parent)
    : PopupClientHandler(key, windows, parent)
    , m_filter(filter)
{
}

// ------------------------------------------------------------------ process

FilteredPopupHandler::ProcessId FilteredPopupHandler::workbenchProcessId()
{
    if (m_pid && p::current().system().isProcessAlive(m_pid))
        return m_pid;
    m_pid = findWorkbenchProcess();
    return m_pid;
}

FilteredPopupHandler::ProcessId FilteredPopupHandler::firstProcessWhere(
    bool (*test)(const FilteredPopupHandler &, WindowId)) const
{
    p::Windows &w = p::current().windows();
    for (WindowId id : w.topLevelWindows()) {
        if (!w.isVisible(id) || !test(*this, id))
            continue;
        if (const ProcessId pid = w.threadProcess(id).pid)
            return pid;
    }
    return 0;
}

QList<AutoReplyHandler::WindowId> FilteredPopupHandler::processWindows(ProcessId pid) const
{
    p::Windows &w = p::current().windows();
    QList<WindowId> list;
    for (WindowId id : w.topLevelWindows()) {
        if (w.isVisible(id) && w.threadProcess(id).pid == pid)
            list.append(id);
    }
    return list;
}

AutoReplyHandler::WindowId FilteredPopupHandler::workbenchMainWindow(ProcessId pid) const
{
    p::Windows &w = p::current().windows();
    WindowId best = 0;
    qint64 bestArea = 0;
    for (WindowId id : processWindows(pid)) {
        const std::optional<p::WinRect> r = w.windowRect(id);
        if (!r || WindowManager::getRootWindow(id) != id || !isClientWorkbench(id))
            continue;
        if (area(*r) > bestArea) {
            best = id;
            bestArea = area(*r);
        }
    }
    return best;
}

// ------------------------------------------------------------------- filter

FilteredPopupHandler::Verdict FilteredPopupHandler::filter(WindowId window) const
{
    p::Windows &w = p::current().windows();
    Verdict v;
    if (!window || !w.isWindow(window)) {
        v.reason = QStringLiteral("invalid_hwnd");
        return v;
    }
    if (!w.isVisible(window)) {
        v.reason = QStringLiteral("not_visible");
        return v;
    }
    if (w.isIconic(window)) {
        v.reason = QStringLiteral("iconic");
        return v;
    }
    if (isMainWindow(window)) {
        v.reason = QStringLiteral("is_main_desk_not_popup");
        return v;
    }
    const std::optional<p::WinRect> r = w.windowRect(window);
    if (!r) {
        v.reason = QStringLiteral("get_rect_failed");
        return v;
    }
    const int width = r->width();
    const int height = r->height();
    if (width < m_filter.minWidth || height < m_filter.minHeight) {
        v.reason = QStringLiteral("too_small_%1x%2").arg(width).arg(height);
        return v;
    }
    if (m_filter.maxWidth > 0 && (width > m_filter.maxWidth || height > m_filter.maxHeight)) {
        v.reason = QStringLiteral("too_large_%1x%2").arg(width).arg(height);
        return v;
    }
    if (m_filter.offscreenSentinel
        && (r->left <= kOffscreenSentinel || r->top <= kOffscreenSentinel || r->right <= kOffscreenSentinel
            || r->bottom <= kOffscreenSentinel)) {
        v.reason = QStringLiteral("offscreen_sentinel");
        return v;
    }
    if (m_filter.virtualScreen) {
        const p::WinRect s = w.screenMetrics().virtualScreen;
        if (!(r->right > s.left && r->left < s.right && r->bottom > s.top && r->top < s.bottom)) {
            v.reason = QStringLiteral("outside_virtual_screen");
            return v;
        }
    }
    v.valid = true;
    v.rect = *r;
    return v;
}

// ---------------------------------------------------------------- detection

bool FilteredPopupHandler::detectPopup()
{
    const ProcessId pid = workbenchProcessId();
    const WindowId candidate = pid ? findCandidate(pid) : 0;
    if (!candidate) {
        clearPopup();
        return false;
    }
    const Verdict v = filter(candidate);
    if (!v.valid) {
        qWarning().noquote() << tag() << QString::fromUtf8(m_filter.filteredAtDetect) << v.reason;
        clearPopup();
        return false;
    }
    storePopup(candidate, v.rect, true);
    return true;
}

// -------------------------------------------------------------------- click

QList<QPoint> FilteredPopupHandler::clickPoints(const p::WinRect &r, double ratio, int offset, double secondShare)
{
    const int bandLow = qMin(r.top + 20, r.bottom - 20);
    const int bandHigh = qMax(r.top + 20, r.bottom - 20);
    const auto band = [&](int y) { return qBound(bandLow, y, bandHigh); };
    const int width = r.width();
    const int height = r.height();
    const int sideX = r.left + int(width * 0.35);
    return {QPoint(r.left + int(width * qBound(0.1, ratio, 0.9)), band(r.top + offset)),
            QPoint(sideX, band(r.top + int(height * secondShare))), QPoint(sideX, band(r.top + int(height * 0.62)))};
}

bool FilteredPopupHandler::postClick(WindowId popup, QPoint screen) const
{
    p::Platform &platform = p::current();
    p::Windows &w = platform.windows();
    if (!w.isWindow(popup))
        return false;
    const std::optional<QPoint> client = w.screenToClient(popup, screen);
    if (!client)
        return false;
    const auto post = [&](WindowId target, QPoint at) {
        const qintptr lParam = qintptr((quint32(quint16(at.y())) << 16) | quint16(at.x()));
        const bool moved = platform.input().postMessage(target, w32::WM_MOUSEMOVE, 0, lParam);
        const bool down = platform.input().postMessage(target, w32::WM_LBUTTONDOWN, w32::MK_LBUTTON, lParam);
        const bool up = platform.input().postMessage(target, w32::WM_LBUTTONUP, 0, lParam);
        return moved || down || up;
    };
    const bool posted = post(popup, *client);
    const quint32 skip = w32::CWP_SKIPINVISIBLE | (m_filter.childSkipsDisabled ? w32::CWP_SKIPDISABLED : 0);
    const WindowId child = w.childFromPoint(popup, *client, skip);
    if (child && child != popup && w.isWindow(child)) {
        if (const std::optional<QPoint> childClient = w.screenToClient(child, screen))
            post(child, *childClient);
    }
    return posted;
}

bool FilteredPopupHandler::workbenchInFront() const
{
    const WindowId fg = p::current().windows().foregroundWindow();
    return fg && windowManager() && isClientWorkbench(fg);
}

void FilteredPopupHandler::clickPopupAt(WindowId popup, autoreply::Proceed proceed, autoreply::ClickDone done)
{
    p::Windows &w = p::current().windows();
    if (!popup || !w.isWindow(popup)) {
        warn("无效的弹窗句柄");
        done(false);
        return;
    }
    if (!w.windowRect(popup)) {
        warn("获取弹窗位置失败");
        done(false);
        return;
    }
    const Verdict v = filter(popup);
    if (!v.valid) {
        qWarning().noquote() << tag() << "弹窗点击前校验失败:" << v.reason;
        done(false);
        return;
    }
    if (m_filter.lowHeightWarning && v.rect.height() <= 40) {
        qWarning().noquote() << tag() << "弹窗高度过小，安全点击区域退化: height=" << v.rect.height()
                             << "rect=" << rectText(v.rect);
    }
    clickPoint(popup, clickPoints(v.rect, clickXRatio(), clickYOffset(), m_filter.secondPointShare), 0, false,
               proceed, done);
}

void FilteredPopupHandler::clickPoint(WindowId popup, const QList<QPoint> &points, int index, bool delivered,
                                      const autoreply::Proceed &proceed, const autoreply::ClickDone &done)
{
    if (index >= points.size()) {
        pointsSpent(delivered, proceed, done);
        return;
    }
    const QPoint point = points.at(index);
    simulateClick(popup, point, proceed, [=](bool clicked) {
        if (proceed && !proceed()) {
            done(false);
            return;
        }
        const bool posted = postClick(popup, point);
        if (!clicked && !posted) {
            clickPoint(popup, points, index + 1, delivered, proceed, done);
            return;
        }
        if (workbenchInFront()) {
            done(true);
            return;
        }
        later(kBetweenPointsMs, proceed, done,
              [=] { clickPoint(popup, points, index + 1, true, proceed, done); });
    });
}

void FilteredPopupHandler::pointsSpent(bool delivered, const autoreply::Proceed &proceed,
                                       const autoreply::ClickDone &done)
{
    const auto fail = [this, delivered, done] {
        if (delivered)
            qWarning().noquote() << tag() << QString::fromUtf8(m_filter.notInFront);
        else
            warn(profile().clickFailed);
        done(false);
    };
    const WindowId main = m_filter.lastActivation && delivered && windowManager() ? workbenchMainWindow(m_pid) : 0;
    if (!main) {
        fail();
        return;
    }
    p::current().control().setForegroundWindow(main);
    later(kAfterActivationMs, proceed, done, [this, done, fail] {
        if (workbenchInFront())
            done(true);
        else
            fail();
    });
}

// -------------------------------------------------------------- Douyin shop

DoudianAutoReplyHandler::DoudianAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : FilteredPopupHandler(QStringLiteral("doudian"),
                           {240, 60, 600, 500, true, true, 0.45, true, true, false, "检测到候选弹窗但被过滤:",
                            "点击后未切到抖店主窗口，终止本轮处理"},
                           windows, parent)
{
    createSender<FeigeSender>(clipboard, windows);
}

FilteredPopupHandler::ProcessId DoudianAutoReplyHandler::findWorkbenchProcess() const
{
    // The workbench's title alone would take a browser tab for it.
    return firstProcessWhere([](const FilteredPopupHandler &self, WindowId id) {
        const QString title = WindowManager::getWindowTitle(id);
        return (title.contains(QStringLiteral("抖店工作台")) || title.contains(QStringLiteral("[商家]")))
               && self.isClientProcessWindow(id);
    });
}

AutoReplyHandler::WindowId DoudianAutoReplyHandler::findCandidate(ProcessId pid)
{
    WindowId smallest = 0;
    qint64 smallestArea = 0;
    const QString exact = QString::fromUtf8(autoreply::kDoudianMessageWindowTitle);
    for (WindowId id : processWindows(pid)) {
        const Verdict v = filter(id);
        if (!v.valid)
            continue;
        const QString title = WindowManager::getWindowTitle(id);
        if (title.contains(exact))
            return id;
        if (containsAny(title, doudianExcludedTitles()))
            continue;
        if (!smallest || area(v.rect) < smallestArea) {
            smallest = id;
            smallestArea = area(v.rect);
        }
    }
    return smallest;
}

// ------------------------------------------------------------- Xiaohongshu

XiaohongshuAutoReplyHandler::XiaohongshuAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows,
                                                         QObject *parent)
    : FilteredPopupHandler(QStringLiteral("xiaohongshu"),
                           {240, 60, 600, 500, false, false, 0.45, false, false, true, "候选弹窗被过滤:",
                            "点击后未切到千帆主工作台，终止本轮处理"},
                           windows, parent)
{
    createSender<KwaishopMiolanSender>(clipboard, windows);
}

FilteredPopupHandler::ProcessId XiaohongshuAutoReplyHandler::findWorkbenchProcess() const
{
    if (!windowManager())
        return 0;
    return firstProcessWhere([](const FilteredPopupHandler &self, WindowId id) {
        return WindowManager::getRootWindow(id) == id && self.isClientWorkbench(id);
    });
}

bool XiaohongshuAutoReplyHandler::isMainWindow(WindowId window) const
{
    const WindowId root = p::current().windows().related(window, p::Windows::Relation::Root);
    return windowManager() && (!root || root == window) && XiaohongshuDockHandler::isXiaohongshuWindow(window);
}

AutoReplyHandler::WindowId XiaohongshuAutoReplyHandler::findCandidate(ProcessId pid)
{
    p::Windows &w = p::current().windows();
    WindowId slotA = 0;  // a D3D surface of the reminder
    WindowId slotB = 0;  // a window titled with a reminder word
    WindowId slotC = 0;  // the smallest other window
    qint64 areaC = 0;
    const auto evaluate = [&](WindowId id) {
        const Verdict v = filter(id);
        if (!v.valid)
            return;
        const QString title = WindowManager::getWindowTitle(id);
        if (windowManager() && hasClass(id, autoreply::kXiaohongshuTargetClassFragment)) {
            if (!slotA)
                slotA = id;
        } else if (containsAny(title, autoreply::xiaohongshuPopupKeywords())) {
            slotB = id;
        } else if (!containsAny(title, workbenchExcludedTitles()) && (!slotC || area(v.rect) < areaC)) {
            slotC = id;
            areaC = area(v.rect);
        }
    };
    if (windowManager()) {
        if (const WindowId main = workbenchMainWindow(pid)) {
            for (WindowId child : w.descendants(main)) {
                if (w.isVisible(child))
                    evaluate(child);
                if (slotA)
                    return slotA;
            }
        }
    }
    for (WindowId id : processWindows(pid)) {
        evaluate(id);
        if (slotA || slotB)
            break;
    }
    return slotA ? slotA : slotB ? slotB : slotC;
}

// ------------------------------------------------------------ WeChat store

WeChatStoreAutoReplyHandler::WeChatStoreAutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows,
                                                         QObject *parent)
    : FilteredPopupHandler(QStringLiteral("wechatstore"),
                           {120, 80, 0, 0, false, true, 0.48, false, false, true, "候选弹窗被过滤:",
                            "点击后未切到微信小店主工作台，终止本轮处理"},
                           windows, parent)
{
    createSender<KwaishopMiolanSender>(clipboard, windows);
}

FilteredPopupHandler::ProcessId WeChatStoreAutoReplyHandler::findWorkbenchProcess() const
{
    if (!windowManager())
        return 0;
    if (const ProcessId pid = firstProcessWhere([](const FilteredPopupHandler &self, WindowId id) {
            return WindowManager::getRootWindow(id) == id && self.isClientWorkbench(id);
        }))
        return pid;
    return firstProcessWhere(
        [](const FilteredPopupHandler &self, WindowId id) { return self.isClientProcessWindow(id); });
}

bool WeChatStoreAutoReplyHandler::isPopupShape(WindowId window, const QString &title, const p::WinRect &rect) const
{
    p::Windows &w = p::current().windows();
    if (!windowManager() || !w.isWindow(window) || rect.width() < 120 || rect.height() < 80)
        return false;
    if (title.compare(QString::fromUtf8(autoreply::kWeChatStoreLegacyTitle), Qt::CaseInsensitive) == 0
        || containsAny(title, autoreply::weChatStorePopupKeywords(), Qt::CaseInsensitive))
        return true;
    bool renderHost = hasClass(window, autoreply::kWeChatStoreRenderClass);
    for (WindowId child : renderHost ? QList<WindowId>() : w.descendants(window)) {
        if (hasClass(child, autoreply::kWeChatStoreRenderClass)) {
            renderHost = true;
            break;
        }
    }
    if (!renderHost)
        return false;
    const quint32 style = w.windowLong(window, w32::GWL_STYLE);
    if (w.related(window, p::Windows::Relation::Owner) || !(style & w32::WS_THICKFRAME))
        return true;
    return !(style & (w32::WS_MINIMIZEBOX | w32::WS_MAXIMIZEBOX));
}

bool WeChatStoreAutoReplyHandler::isMainWindow(WindowId window) const
{
    if (!windowManager())
        return false;
    p::Windows &w = p::current().windows();
    WindowId root = w.related(window, p::Windows::Relation::Root);
    if (!root)
        root = window;
    if (root != window)
        return false;
    const std::optional<p::WinRect> r = w.windowRect(root);
    if (r && isPopupShape(root, WindowManager::getWindowTitle(root), *r))
        return false;
    return WindowManager::isWeChatStoreWindow(window);
}

AutoReplyHandler::WindowId WeChatStoreAutoReplyHandler::findCandidate(ProcessId pid)
{
    if (!windowManager())
        return 0;
    const QList<WindowId> windows = processWindows(pid);
    // The workbench must still be there.
    bool workbench = false;
    for (WindowId id : windows)
        workbench = workbench || WindowManager::isWeChatStoreWindow(id) || isClientProcessWindow(id);
    if (!workbench)
        return 0;
    p::Windows &w = p::current().windows();
    const QString legacy = QString::fromUtf8(autoreply::kWeChatStoreLegacyTitle);
    for (WindowId id : windows) {
        const Verdict v = filter(id);
        if (!v.valid)
            continue;
        const QString title = WindowManager::getWindowTitle(id);
        if (hasClass(id, autoreply::kWeChatStoreRenderClass)
            && (title.compare(legacy, Qt::CaseInsensitive) == 0
                || containsAny(title, autoreply::weChatStorePopupKeywords())
                || w.related(id, p::Windows::Relation::Owner)
                || !(w.windowLong(id, w32::GWL_STYLE) & w32::WS_THICKFRAME)))
            return id;
        if (containsAny(title, autoreply::weChatStorePopupKeywords()))
            return id;
        if (containsAny(title, workbenchExcludedTitles()))
            continue;
        if (isPopupShape(id, title, v.rect))
            return id;
    }
    return 0;
}
