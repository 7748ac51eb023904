// AutoReplyManager: binding the workbench window that a popup click brought
// up, and the check of a bound window right before a reply.
//
// The search stays inside the popup's own process: the popup itself, its
// root and owner come first, then the foreground window, then the other
// top-level windows of that process. A workbench of another process (a
// second shop) is never bound.

#include "autoreply/AutoReplyManager.h"
#include "dock/FeigeDockHandler.h"
#include "dock/WeChatStoreDockHandler.h"
#include "dock/XiaohongshuDockHandler.h"
#include "platform/Platform.h"
#include "sending/WindowManager.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

namespace p = tivra::platform;

namespace {

constexpr int kBindRetryGapMs = 100;
constexpr int kActivationSettleMs = 180;

struct BindBudget
{
    int budgetMs;
    int retries;
};

BindBudget bindBudget(const QString &key)
{
    return key == QLatin1String("jingdong") ? BindBudget{2500, 25} : BindBudget{1200, 12};
}

bool containsNoCase(const QString &text, const char *needle)
{
    return text.contains(QLatin1String(needle), Qt::CaseInsensitive);
}

p::ProcessId processOf(p::WindowId window)
{
    return window ? p::current().windows().threadProcess(window).pid : 0;
}

} // namespace

bool AutoReplyManager::isReminderOrFloatingBarWindow(WindowId window)
{
    const QString title = WindowManager::getWindowTitle(window);
    return title.contains(QStringLiteral("消息提醒")) || title.contains(QStringLiteral("悬浮条"));
}

AutoReplyManager::WindowId AutoReplyManager::acceptBindCandidate(const QString &key, WindowManager *, WindowId candidate)
{
    p::Windows &w = p::current().windows();
    if (!candidate || !w.isWindow(candidate))
        return 0;
    WindowId root = w.related(candidate, p::Windows::Relation::Root);
    if (!root)
        root = candidate;
    bool accepted = false;
    if (key == QLatin1String("pinduoduo")) {
        const QString cls = WindowManager::getWindowClassName(root);
        const QString title = WindowManager::getWindowTitle(root);
        accepted = !containsNoCase(cls, "MsgRemindDlg") && !containsNoCase(cls, "MsgStrengthenRemindDlg")
                   && !containsNoCase(title, "MsgRemindDlg") && !containsNoCase(title, "MsgStrengthenRemindDlg")
                   && WindowManager::isPinduoduoWindow(root);
    } else {
        // Pool thread: only the detectors that need no manager.
        accepted = passesPlatformTest(key, nullptr, root);
    }
    return accepted ? root : 0;
}

bool AutoReplyManager::passesPlatformTest(const QString &key, WindowManager *windows, WindowId root)
{
    if (key == QLatin1String("pinduoduo"))
        return WindowManager::isPinduoduoWindow(root);
    if (key == QLatin1String("agiso_pdd"))
        return WindowManager::isAgisoPddWindow(root);
    if (key == QLatin1String("jingdong"))
        return windows ? windows->isJingdongWindow(root) : WindowManager::isJingdongWorkbenchWindow(root);
    if (key == QLatin1String("alibaba1688"))
        return WindowManager::isAlibaba1688Window(root) && !isReminderOrFloatingBarWindow(root);
    if (key == QLatin1String("qianniu"))
        return WindowManager::isQianniuWindow(root) && !isReminderOrFloatingBarWindow(root);
    if (key == QLatin1String("doudian"))
        return FeigeDockHandler::isFeigeWindow(root);
    if (key == QLatin1String("xiaohongshu"))
        return XiaohongshuDockHandler::isXiaohongshuWindow(root);
    if (key == QLatin1String("wechatstore"))
        return WeChatStoreDockHandler::isWeChatStoreWindow(root, 0);
    if (key == QLatin1String("wechat"))
        return WindowManager::isWeChatWindow(root);
    if (key == QLatin1String("wecom"))
        return WindowManager::isWeComWindow(root);
    if (key == QLatin1String("dingtalk"))
        return WindowManager::isDingTalkWindow(root);
    return false;
}

namespace {

// One pass over the candidates of the popup's process; 0 when none passes.
p::WindowId bindAttempt(const QString &key, p::WindowId popup, p::ProcessId pid)
{
    p::Windows &w = p::current().windows();
    const auto tryCandidate = [&](p::WindowId candidate) -> p::WindowId {
        if (!candidate || processOf(candidate) != pid)
            return 0;
        return AutoReplyManager::acceptBindCandidate(key, nullptr, candidate);
    };
    if (w.isWindow(popup)) {
        const p::WindowId owner = w.related(popup, p::Windows::Relation::Owner);
        for (p::WindowId candidate : {popup, w.related(popup, p::Windows::Relation::Root), owner,
                                      owner ? w.related(owner, p::Windows::Relation::Root) : p::WindowId(0)}) {
            if (const p::WindowId found = tryCandidate(candidate))
                return found;
        }
    }
    const p::WindowId foreground = w.foregroundWindow();
    if (const p::WindowId found = tryCandidate(foreground ? w.related(foreground, p::Windows::Relation::Root) : 0))
        return found;
    for (p::WindowId top : w.topLevelWindows()) {
        if (top == popup || !w.isVisible(top))
            continue;
        if (const p::WindowId found = tryCandidate(top))
            return found;
    }
    return 0;
}

} // namespace

AutoReplyManager::WindowId AutoReplyManager::resolvePopupBoundWindow(WindowId popup, tivra::platform::ProcessId pid,
                                                   const QString &key, std::shared_ptr<std::atomic<bool>> cancelled)
{
    const BindBudget budget = bindBudget(key);
    if (pid) {
        for (int attempt = 0; attempt <= budget.retries; ++attempt) {
            if (cancelled && cancelled->load())
                return 0;
            if (const WindowId found = bindAttempt(key, popup, pid))
                return found;
            if (attempt < budget.retries)
                p::current().clock().sleepMs(kBindRetryGapMs);
        }
    }
    qWarning().noquote() << "[AutoReplyManager] 弹窗点击后约" << budget.budgetMs
                         << "ms 内仍无法解析绑定工作台 platform:" << key;
    return 0;
}

void AutoReplyManager::startAsyncPopupWindowBinding(const QString &key, WindowId popup, BoundCallback onBound,
                                                    std::function<void()> onFailed, p::ProcessId popupPid)
{
    if (!acquireSessionLock(key))
        return;
    if (m_popupBindWatcher) {
        QFutureWatcher<WindowId> *old = m_popupBindWatcher;
        old->disconnect(this);
        old->waitForFinished();
        old->deleteLater();
        m_popupBindWatcher = nullptr;
        m_pendingBindCount = qMax(1, m_pendingBindCount);
    } else {
        ++m_pendingBindCount;
    }
    // The popup usually closes when clicked: its process is the one read
    // before the click where the caller had it.
    const p::ProcessId pid = popupPid ? popupPid : processOf(popup);
    auto *watcher = new QFutureWatcher<WindowId>(this);
    m_popupBindWatcher = watcher;
    const quint64 run = m_run;
    connect(watcher, &QFutureWatcher<WindowId>::finished, this, [this, watcher, key, run, onBound, onFailed] {
        const WindowId bound = safeFutureResult<WindowId>(watcher, "[popup_window_bind]", 0);
        if (m_popupBindWatcher == watcher)
            m_popupBindWatcher = nullptr;
        watcher->deleteLater();
        if (m_pendingBindCount > 0)
            --m_pendingBindCount;
        if (!isCurrentRun(run)) {
            // Stopped meanwhile: the stop cleared the lock; only schedule.
            scheduleNextCheck();
            return;
        }
        if (bound) {
            onBound(bound);
            return;
        }
        releaseSessionLock(key);
        onFailed();
    });
    m_bindCancelled = std::make_shared<std::atomic<bool>>(false);
    watcher->setFuture(QtConcurrent::run(&AutoReplyManager::resolvePopupBoundWindow, popup, pid, key, m_bindCancelled));
}

void AutoReplyManager::prepareBoundWindow(const QString &key, WindowId window,
                                          std::function<void(bool, WindowId)> done)
{
    p::Windows &w = p::current().windows();
    // Every caller comes here after a wait. A turn given up ends here
    // without done: the give-up has released the lock already.
    if (window && w.isWindow(window) && !continueTurn(key))
        return;
    if (!window || !w.isWindow(window)) {
        qWarning().noquote() << "[AutoReplyManager] 绑定窗口无效或已销毁";
        done(false, window);
        return;
    }
    if (const WindowId root = w.related(window, p::Windows::Relation::Root))
        window = root;
    // The category went away during the turn: the client is not raised.
    if (!checkPlatformCategory(key)) {
        done(false, window);
        return;
    }
    if (!passesPlatformTest(key, m_windows, window)) {
        qWarning().noquote() << "[AutoReplyManager] 绑定窗口未通过平台校验:" << key;
        done(false, window);
        return;
    }
    if (WindowManager::isForegroundInWindowTree(window)) {
        done(true, window);
        return;
    }
    int waitMs = 0;
    WindowManager::tryActivateWindow(window, &waitMs);
    const quint64 run = m_run;
    p::current().clock().singleShot(waitMs + kActivationSettleMs, this, [this, key, window, run, done] {
        if (!isCurrentRun(run))
            return;
        if (!p::current().windows().isWindow(window)) {
            qWarning().noquote() << "[AutoReplyManager] 无法激活绑定窗口，终止本轮 platform:" << key;
            done(false, window);
            return;
        }
        if (!WindowManager::isForegroundInWindowTree(window)) {
            qWarning().noquote() << "[AutoReplyManager] 激活后焦点仍不在绑定窗口子树内";
            done(false, window);
            return;
        }
        if (!continueTurn(key, window))
            return;
        done(true, window);
    });
}
