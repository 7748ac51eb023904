// The main window's system-wide hotkeys: the set-up after the first sign-in,
// the corner notice for hotkeys that could not be registered, the dock
// hotkeys that follow the dock's attachment, and what the function hotkeys do.

#include "app/MainWindow.h"

#include "app/UIManager.h"
#include "app/widgets/CornerNoticePopup.h"
#include "core/AppSettings.h"
#include "dock/DockManager.h"
#include "dock/EdgeAutoHideManager.h"
#include "dock/GlobalHotkeyManager.h"
#include "dock/LocalHotkeyManager.h"
#include "dock/ScriptHotkeyPopup.h"
#include "library/ScriptManager.h"
#include "sending/ManualSendLock.h"
#include "sending/ScriptController.h"
#include "sending/WindowManager.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

constexpr int kNoticeEntryLimit = 6;
constexpr int kNoticeTitleLimit = 24;
// How far the hotkey popup stays above the docked search bar.
constexpr int kPopupOffsetOverSearchBar = 56;

QString noticeScriptTitle(const QString &title)
{
    QString text = title.trimmed();
    if (text.isEmpty())
        return MainWindow::tr("未命名话术");
    if (text.size() > kNoticeTitleLimit)
        text = text.left(kNoticeTitleLimit - 1) + QChar(0x2026);
    return text;
}

} // namespace

MainWindow::HotkeyFailureNotice
MainWindow::composeHotkeyFailureNotice(const QList<QPair<QString, QString>> &scriptFailures,
                                       const QList<QPair<QString, QString>> &functionFailures)
{
    QStringList entries;
    for (const auto &failure : scriptFailures)
        entries << tr("%1 · 「%2」").arg(failure.first, noticeScriptTitle(failure.second));
    for (const auto &failure : functionFailures)
        entries << tr("%1 · %2").arg(failure.first, failure.second);
    HotkeyFailureNotice notice;
    if (entries.isEmpty())
        return notice;

    notice.title = entries.size() == 1 ? tr("1 个快捷键未能启用") : tr("%1 个快捷键未能启用").arg(entries.size());
    QStringList lines;
    for (int i = 0; i < entries.size() && i < kNoticeEntryLimit; ++i)
        lines << QStringLiteral("· %1").arg(entries.at(i));
    if (entries.size() > kNoticeEntryLimit)
        lines << tr("等其余 %1 条").arg(entries.size() - kNoticeEntryLimit);
    lines << QString();
    if (!scriptFailures.isEmpty())
        lines << tr("话术快捷键：在对应话术上右键 → 设置快捷键 更换。");
    if (!functionFailures.isEmpty())
        lines << tr("全局功能快捷键：请到 设置 → 快捷按键 更换。");
    notice.body = lines.join(QLatin1Char('\n'));
    return notice;
}

void MainWindow::initHotkeySystem()
{
    if (m_hotkeyManager)
        return;
    QElapsedTimer timer;
    timer.start();

    ScriptController *controller = m_scriptController;
    GlobalHotkeyManager::Host host;
    // A script hotkey pressed in this window (system-wide hotkeys off) sends
    // into the chat window; this window takes the foreground back once the
    // send engine reports that send done, not after a fixed delay that long
    // sends outlast. localPress: the dispatch under way comes from here;
    // refocus: the send it started is still running.
    auto localPress = std::make_shared<bool>(false);
    auto refocus = std::make_shared<bool>(false);
    if (controller) {
        host.scriptsWithHotkeys = [controller] { return controller->getScriptsWithHotkeys(); };
        host.dispatchHotkeyScripts = [controller, localPress, refocus](const QString &hotkey,
                                                                      GlobalHotkeyManager::WindowId window) {
            const bool local = std::exchange(*localPress, false);
            ManualSendLock *lock = controller->manualSendLock();
            const quint64 before = lock ? lock->activeToken() : 0;
            controller->dispatchHotkeyScripts(hotkey, window);
            const quint64 after = lock ? lock->activeToken() : 0;
            if (local)
                *refocus = after != 0 && after != before;
        };
        host.windowManager = controller->windowManager();
        if (WindowManager *windows = controller->windowManager())
            host.lastTargetWindow = [windows] { return windows->getLastTargetWindow(); };
    }
    host.dockTargetWindow = [this]() -> GlobalHotkeyManager::WindowId {
        return m_dockManager ? m_dockManager->targetWindow() : 0;
    };
    m_hotkeyManager = new GlobalHotkeyManager(host, this);
    m_hotkeyManager->setScriptManager(m_scriptManager);
    if (LocalHotkeyManager *local = m_hotkeyManager->localManager(); local && controller) {
        connect(local, &LocalHotkeyManager::hotkeyDispatchRequested, this, [localPress] { *localPress = true; });
        connect(controller, &ScriptController::sendCompleted, this, [this, refocus] {
            if (!std::exchange(*refocus, false) || !isVisible() || isMinimized())
                return;
            int waitHintMs = 0;
            WindowManager::tryActivateWindow(static_cast<WindowManager::WindowId>(winId()), &waitHintMs);
            activateWindow();
        });
    }

    connect(m_hotkeyManager, &GlobalHotkeyManager::dockSearchBarActivateRequested, this, [this] {
        if (m_dockManager)
            m_dockManager->activateSearchBar();
    });
    connect(m_hotkeyManager, &GlobalHotkeyManager::dockAiRecommendRequested, this, [this] {
        if (m_dockManager)
            m_dockManager->requestAiRecommend();
    });
    connect(m_hotkeyManager, &GlobalHotkeyManager::windowToggleRequested, this, &MainWindow::onWindowToggleHotkey);
    connect(m_hotkeyManager, &GlobalHotkeyManager::topEdgeAutoHideToggleRequested, this,
            &MainWindow::onTopEdgeHotkey);

    if (!m_hotkeyPopup) {
        ScriptHotkeyPopup::SendFunction send;
        if (controller)
            send = [controller](const Script &script, ScriptHotkeyPopup::WindowId target) {
                return controller->sendScriptToWindow(script, target);
            };
        m_hotkeyPopup = new ScriptHotkeyPopup(send, m_hotkeyManager, nullptr);
    }
    if (controller) {
        connect(controller, &ScriptController::multiScriptHotkeyTriggered, this,
                [this](const QString &hotkey, const QList<Script> &scripts, quintptr targetHwnd) {
                    if (!m_hotkeyPopup)
                        return;
                    const bool overSearchBar = m_dockManager && m_dockManager->targetWindow() == targetHwnd
                        && AppSettings::instance().dockSearchbarEnabled();
                    m_hotkeyPopup->showPopup(hotkey, scripts, targetHwnd,
                                             overSearchBar ? kPopupOffsetOverSearchBar : 0);
                });
    }

    if (m_dockManager && m_dockManager->targetWindow() && AppSettings::instance().dockSearchbarEnabled()) {
        m_hotkeyManager->registerDockSearchBarHotkey();
        m_hotkeyManager->registerDockAiRecommendHotkey();
    }
    m_hotkeyManager->registerWindowToggleHotkey();
    m_hotkeyManager->registerTopEdgeAutoHideHotkey();

    const bool scriptFailed = m_hotkeyManager->failedScriptHotkeyCount() >= 1;
    const bool dockSearchBarFailed = !GlobalHotkeyManager::dockSearchBarHotkey().isEmpty();
    const bool dockAiFailed = !GlobalHotkeyManager::dockAiRecommendHotkey().isEmpty();
    const bool windowToggleFailed = !GlobalHotkeyManager::windowToggleHotkey().isEmpty();
    const bool topEdgeFailed = !GlobalHotkeyManager::topEdgeAutoHideHotkey().isEmpty();
    if (scriptFailed || dockSearchBarFailed || dockAiFailed || windowToggleFailed || topEdgeFailed)
        showHotkeyFailureSummary(scriptFailed, dockSearchBarFailed, dockAiFailed, windowToggleFailed, topEdgeFailed);

    qInfo().noquote() << "MainWindow::initHotkeySystem - 热键系统初始化完成, elapsed =" << timer.elapsed() << "ms";
}

void MainWindow::showHotkeyFailureSummary(bool scriptHotkeys, bool dockSearchBar, bool dockAiRecommend,
                                          bool windowToggle, bool topEdgeAutoHide)
{
    if (!m_hotkeyManager)
        return;
    QList<QPair<QString, QString>> scripts;
    if (scriptHotkeys) {
        const QList<ScriptHotkeyFailure> failures = m_hotkeyManager->failedScriptHotkeys();
        for (const ScriptHotkeyFailure &failure : failures)
            scripts.append({failure.hotkey, failure.title});
    }
    const AppSettings &settings = AppSettings::instance();
    QList<QPair<QString, QString>> functions;
    const auto addFunction = [&functions](bool wanted, const QString &error, const QString &hotkey,
                                          const QString &name) {
        if (wanted && !error.isEmpty())
            functions.append({hotkey, name});
    };
    addFunction(dockSearchBar, GlobalHotkeyManager::dockSearchBarHotkey(),
                GlobalHotkeyManager::effectiveDockSearchBarHotkey(settings.dockSearchBarActivateHotkey()),
                tr("激活吸附底部搜索栏"));
    addFunction(dockAiRecommend, GlobalHotkeyManager::dockAiRecommendHotkey(),
                GlobalHotkeyManager::effectiveDockAiRecommendHotkey(settings.dockAiRecommendHotkey()),
                tr("吸附栏 AI 话术推荐"));
    addFunction(windowToggle, GlobalHotkeyManager::windowToggleHotkey(),
                GlobalHotkeyManager::effectiveWindowToggleHotkey(settings.windowToggleHotkey()),
                tr("显示/隐藏主界面"));
    addFunction(topEdgeAutoHide, GlobalHotkeyManager::topEdgeAutoHideHotkey(),
                GlobalHotkeyManager::effectiveTopEdgeAutoHideHotkey(settings.topEdgeAutoHideHotkey()),
                tr("开启/关闭贴顶隐藏"));

    const HotkeyFailureNotice notice = composeHotkeyFailureNotice(scripts, functions);
    if (notice.title.isEmpty())
        return;
    CornerNoticePopup::showNotice(this, notice.title, notice.body);
    m_hotkeyNoticeAgain = [this, scriptHotkeys, dockSearchBar, dockAiRecommend, windowToggle, topEdgeAutoHide] {
        showHotkeyFailureSummary(scriptHotkeys, dockSearchBar, dockAiRecommend, windowToggle, topEdgeAutoHide);
    };
}

void MainWindow::reportDockHotkeyChanges(const QString &previousDockSearchBarError,
                                         const QString &previousDockAiRecommendError)
{
    if (!m_hotkeyManager)
        return;
    const QString searchBarError = GlobalHotkeyManager::dockSearchBarHotkey();
    const QString aiError = GlobalHotkeyManager::dockAiRecommendHotkey();
    const bool newSearchBarFailure = !searchBarError.isEmpty() && searchBarError != previousDockSearchBarError;
    const bool newAiFailure = !aiError.isEmpty() && aiError != previousDockAiRecommendError;
    if (!newSearchBarFailure && !newAiFailure)
        return;
    showHotkeyFailureSummary(!m_hotkeyManager->failedScriptHotkeys().isEmpty(), !searchBarError.isEmpty(),
                             !aiError.isEmpty(), false, false);
}

void MainWindow::refreshDockSearchBarHotkey()
{
    if (!m_hotkeyManager)
        return;
    if (AppSettings::instance().dockSearchbarEnabled()) {
        m_hotkeyManager->setDockSearchBarHotkey();
        m_hotkeyManager->setDockAiRecommendHotkey();
    } else {
        m_hotkeyManager->unregisterDockSearchBarHotkey();
        m_hotkeyManager->unregisterDockAiRecommendHotkey();
    }
    m_hotkeyManager->setWindowToggleHotkey();
    m_hotkeyManager->setTopEdgeAutoHideHotkey();
}

void MainWindow::onHotkeyChanged(int scriptId, const QString &hotkey)
{
    Q_UNUSED(scriptId);
    Q_UNUSED(hotkey);
    if (!m_hotkeyManager) {
        qWarning().noquote() << "【主窗口】❌ m_hotkeyManager 为空！";
        return;
    }
    m_hotkeyManager->reloadHotkeys();
}

void MainWindow::onGlobalHotkeyEnabledChanged(bool enabled)
{
    if (!m_hotkeyManager) {
        qWarning().noquote() << "【主窗口】❌ m_hotkeyManager 为空！";
        return;
    }
    m_hotkeyManager->setGlobalHotkeysEnabled(enabled);
}

// ------------------------------------------------------- hotkey actions --

void MainWindow::onWindowToggleHotkey()
{
    if (!m_uiManager)
        return;
    const bool shown = isVisible() && !isMinimized();
    if (shown && m_edgeAutoHideManager && m_edgeAutoHideManager->isEnabled() && m_edgeAutoHideManager->isHidden()) {
        m_edgeAutoHideManager->reveal();
        raise();
        activateWindow();
    } else if (shown) {
        m_uiManager->hideWindow();
    } else {
        showInForeground();
    }
}

void MainWindow::onTopEdgeHotkey()
{
    if (m_dockActive || isSideDockAttached()) {
        // Not shown anywhere: the top-edge button already says why.
        qInfo().noquote() << tr("侧边吸附开启时无法使用贴顶隐藏");
        return;
    }
    if (!m_topEdgeHideButton)
        return;
    const bool wanted = !m_topEdgeHideButton->isChecked();
    if (isVisible() && !isMinimized()) {
        m_topEdgeHideButton->setChecked(wanted);
    } else if (m_uiManager) {
        m_uiManager->showWindow();
        QTimer::singleShot(0, this, [this, wanted] {
            if (!m_dockActive && !isSideDockAttached() && m_topEdgeHideButton
                && m_topEdgeHideButton->isChecked() != wanted)
                m_topEdgeHideButton->setChecked(wanted);
        });
    } else {
        m_topEdgeHideButton->setChecked(wanted);
    }
}
