// Searches for a merchant workbench's main window among all top-level
// windows, for auto-reply, which acts on a workbench that is not in front.
// Cheap tests (visibility, root, process, size) come before the detectors.

#include "sending/WindowManager.h"

#include "dock/WeChatStoreDockHandler.h"
#include "platform/Platform.h"

#include <limits>

namespace p = tivra::platform;
using WindowId = WindowManager::WindowId;

namespace {

bool isOwnRoot(p::Windows &windows, WindowId window)
{
    const WindowId root = windows.related(window, p::Windows::Relation::Root);
    return root == 0 || root == window;
}

// The largest window that passes the filter; among equal areas the first met.
template<typename Filter>
WindowId largestWindow(Filter accepts)
{
    p::Windows &windows = p::current().windows();
    WindowId best = 0;
    qint64 bestArea = 0;
    for (WindowId w : windows.topLevelWindows()) {
        std::optional<p::WinRect> rect;
        if (!accepts(windows, w, &rect) || !rect)
            continue;
        const qint64 area = qint64(rect->width()) * rect->height();
        if (area > bestArea) {
            best = w;
            bestArea = area;
        }
    }
    return best;
}

// The common filter of the Qianniu and 1688 searches, before the detector.
bool workbenchCandidate(p::Windows &windows, WindowId w, p::ProcessId processId, std::optional<p::WinRect> *rect)
{
    if (!windows.isWindow(w) || !windows.isVisible(w) || windows.isIconic(w) || !isOwnRoot(windows, w))
        return false;
    if (processId != 0 && windows.threadProcess(w).pid != processId)
        return false;
    *rect = windows.windowRect(w);
    return *rect && (*rect)->height() >= 400 && (*rect)->width() >= 500;
}

bool startsOrContains(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

WindowId WindowManager::findQianniuWindow(ProcessId processId) const
{
    return largestWindow([processId](p::Windows &windows, WindowId w, std::optional<p::WinRect> *rect) {
        return workbenchCandidate(windows, w, processId, rect) && isQianniuWindow(w);
    });
}

WindowId WindowManager::findAlibaba1688Window(ProcessId processId) const
{
    return largestWindow([processId](p::Windows &windows, WindowId w, std::optional<p::WinRect> *rect) {
        return workbenchCandidate(windows, w, processId, rect) && isAlibaba1688Window(w);
    });
}

WindowId WindowManager::findDoudianWindow() const
{
    return largestWindow([this](p::Windows &windows, WindowId w, std::optional<p::WinRect> *rect) {
        if (!windows.isVisible(w) || windows.related(w, p::Windows::Relation::Root) != w)
            return false;
        if (!getProcessName(w).contains(QLatin1String("doudian"), Qt::CaseInsensitive) || !isFeigeWindow(w))
            return false;
        *rect = windows.windowRect(w);
        return rect->has_value();
    });
}

WindowId WindowManager::findXiaohongshuWindow() const
{
    return largestWindow([this](p::Windows &windows, WindowId w, std::optional<p::WinRect> *rect) {
        if (!windows.isVisible(w) || windows.related(w, p::Windows::Relation::Root) != w || !isXiaohongshuWindow(w))
            return false;
        *rect = windows.windowRect(w);
        return rect->has_value();
    });
}

WindowId WindowManager::findWeChatStoreWindow() const
{
    return largestWindow([this](p::Windows &windows, WindowId w, std::optional<p::WinRect> *rect) {
        if (!windows.isVisible(w) || windows.related(w, p::Windows::Relation::Root) != w
            || !WeChatStoreDockHandler::isWeChatStoreWindow(const_cast<WindowManager *>(this), w, 0))
            return false;
        *rect = windows.windowRect(w);
        return rect->has_value();
    });
}

WindowId WindowManager::findPinduoduoWindow(ProcessId processId) const
{
    p::Windows &windows = p::current().windows();
    const WindowId fg = windows.foregroundWindow();
    WindowId fgRoot = 0;
    if (fg != 0) {
        fgRoot = windows.related(fg, p::Windows::Relation::Root);
        if (fgRoot == 0)
            fgRoot = fg;
    }
    WindowId best = 0;
    int bestScore = std::numeric_limits<int>::min();
    for (WindowId w : windows.topLevelWindows()) {
        if (!windows.isWindow(w) || !windows.isVisible(w) || windows.isIconic(w) || !isOwnRoot(windows, w))
            continue;
        if (processId != 0 && windows.threadProcess(w).pid != processId)
            continue;
        const std::optional<p::WinRect> rect = windows.windowRect(w);
        if (!rect || rect->height() < 240 || rect->width() < 320)
            continue;
        const QString process = getProcessName(w);
        const QString cls = getWindowClassName(w);
        const QString title = getWindowTitle(w);
        const QString workbenchTitle = QStringLiteral("拼多多工作台");
        int score = 0;
        if (process.contains(QLatin1String("PddWorkbench"), Qt::CaseInsensitive))
            score += 70;
        else if (startsOrContains(process, {"PDD", "Pinduoduo"}))
            score += 35;
        if (cls.startsWith(QLatin1String("g_wszPDDWindowClass"), Qt::CaseInsensitive))
            score += 55;
        else if (startsOrContains(cls, {"PDD", "Pinduoduo"}))
            score += 20;
        if (title == workbenchTitle)
            score += 55;
        else if (title.contains(workbenchTitle, Qt::CaseInsensitive))
            score += 40;
        else if (title.contains(QStringLiteral("拼多多"), Qt::CaseInsensitive))
            score += 18;
        if (fgRoot != 0 && w == fgRoot)
            score += 35;
        const WindowId owner = windows.related(w, p::Windows::Relation::Owner);
        if (fgRoot != 0 && owner != 0 && (owner == fgRoot || getRootWindow(owner) == fgRoot))
            score += 20;
        if (rect->width() >= 900 && rect->height() >= 600)
            score += 8;
        else if (rect->width() >= 600 && rect->height() >= 400)
            score += 4;
        if (isPinduoduoWindow(w) && score > bestScore) {
            best = w;
            bestScore = score;
        }
    }
    return best;
}
