// Docking beside a chat window and the top-edge auto-hide of the main
// window: the two switches with their refusals and saved last states, the
// deferred dock enable, the dock hotkeys that follow the attachment, and the
// small frame helpers both modes rely on (geometry tracking, maximise box).

#include "app/MainWindow.h"

#include "app/UIManager.h"
#include "core/AppSettings.h"
#include "core/CustomMessageBox.h"
#include "dock/DockManager.h"
#include "dock/EdgeAutoHideManager.h"
#include "dock/GlobalHotkeyManager.h"
#include "platform/Win32Constants.h"
#include "sending/ScriptController.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

MainWindow::ChoiceHandler &choiceHandler()
{
    static MainWindow::ChoiceHandler handler;
    return handler;
}

// "dock/side" as a side; any text but the three names (compared exactly)
// means off.
DockManager::DockSide dockSideFromSettings()
{
    const QString side = AppSettings::instance().dockSide();
    if (side == QLatin1String("left"))
        return DockManager::Left;
    if (side == QLatin1String("right"))
        return DockManager::Right;
    if (side == QLatin1String("bottom"))
        return DockManager::Bottom;
    return DockManager::Off;
}

constexpr int kDockSettingsPage = 4;

} // namespace

void MainWindow::setChoiceHandler(ChoiceHandler handler)
{
    choiceHandler() = std::move(handler);
}

// ------------------------------------------------------------ managers --

bool MainWindow::ensureDockManager()
{
    if (m_dockManager)
        return true;
    m_dockManager = new DockManager(m_scriptController, this);
    qInfo().noquote() << "MainWindow::ensureDockManager - DockManager 懒加载创建完成";
    m_dockManager->setRememberedGeometryProvider([this]() -> std::optional<QRect> {
        if (m_lastNormalFrameGeometryValid)
            return m_lastNormalFrameGeometry;
        return std::nullopt;
    });
    if (m_scriptController)
        m_scriptController->setDockManager(m_dockManager);
    connect(m_dockManager, &DockManager::attached, this, &MainWindow::onDockAttached);
    connect(m_dockManager, &DockManager::detached, this, &MainWindow::onDockDetached);
    return true;
}

bool MainWindow::ensureEdgeAutoHideManager()
{
    if (!m_edgeAutoHideManager) {
        m_edgeAutoHideManager = new EdgeAutoHideManager(this, this);
        connect(m_edgeAutoHideManager, &EdgeAutoHideManager::enabledChanged, this,
                &MainWindow::onEdgeAutoHideEnabledChanged);
    }
    return true;
}

void MainWindow::connectDockButton()
{
    if (m_dockButton)
        connect(m_dockButton, &QPushButton::toggled, this, &MainWindow::onDockButtonToggled);
}

void MainWindow::connectEdgeHideButton()
{
    if (m_topEdgeHideButton)
        connect(m_topEdgeHideButton, &QPushButton::toggled, this, &MainWindow::onTopEdgeButtonToggled);
}

void MainWindow::applyDockActive(bool active)
{
    if (m_dockButton && m_dockButton->isChecked() != active)
        m_dockButton->setChecked(active);
}

// ---------------------------------------------------------- dock switch --

void MainWindow::onDockButtonToggled(bool checked)
{
    if (!checked) {
        m_dockActive = false;
        updateDockButton(false);
        saveDockLastActive(false);
        refreshTopEdgeHideButtonAvailability();
        ++m_dockGeneration;   // a pending deferred enable is dropped
        if (m_dockManager)
            m_dockManager->disable(true);
        emit dockActiveStateChanged(m_dockActive);
        return;
    }

    if (m_topEdgeHideButton && m_topEdgeHideButton->isChecked()) {
        if (!m_edgeAutoHideManager) {
            {
                QSignalBlocker blocker(m_topEdgeHideButton);
                m_topEdgeHideButton->setChecked(false);
            }
            m_topEdgeAutoHideActive = false;
            updateTopEdgeHideButton(false);
            saveTopEdgeAutoHideLastActive(false);
        } else {
            m_edgeAutoHideManager->setEnabled(false);
        }
    }

    m_dockActive = true;
    updateDockButton(true);
    saveDockLastActive(true);
    refreshTopEdgeHideButtonAvailability();
    const quint32 generation = ++m_dockGeneration;
    if (!m_dockManager)
        ensureDockManager();

    const DockManager::DockSide side = dockSideFromSettings();
    if (!AppSettings::instance().dockSearchbarEnabled() && side == DockManager::Off) {
        refuseDockSwitch(tr("当前侧边吸附和底部搜索栏均处于“关闭”状态，请先在设置中开启其中一个再使用吸附功能。"));
        return;
    }
    if (!m_dockManager->hasEnabledHandler()) {
        refuseDockSwitch(tr("请先在吸附设置中勾选支持的应用（如 QQ、微信等），才能开启吸附。"));
        return;
    }
    scheduleDockEnable(side, generation);
    emit dockActiveStateChanged(m_dockActive);
}

void MainWindow::refuseDockSwitch(const QString &text)
{
    m_dockActive = false;
    if (m_dockButton)
        m_dockButton->setChecked(false);   // runs the switch-off steps
    updateDockButton(false);
    saveDockLastActive(false);
    refreshTopEdgeHideButtonAvailability();

    bool toSettings = false;
    if (choiceHandler()) {
        toSettings = choiceHandler()(tr("吸附"), text);
    } else {
        CustomMessageBox box(CustomMessageBox::Information, tr("吸附"), text, QMessageBox::Ok | QMessageBox::Cancel,
                             this);
        box.setButtonText(QMessageBox::Ok, tr("去设置"));
        box.setButtonText(QMessageBox::Cancel, tr("确定"));
        box.exec();
        toSettings = box.clickedButton() == QMessageBox::Ok;
    }
    if (toSettings && m_uiManager)
        m_uiManager->openSettings(kDockSettingsPage);
    emit dockActiveStateChanged(m_dockActive);
}

void MainWindow::scheduleDockEnable(int side, quint32 generation)
{
    QTimer::singleShot(0, this, [this, side, generation] {
        if (m_dockGeneration != generation || !m_dockActive || !m_dockManager)
            return;
        m_dockManager->enable(static_cast<DockManager::DockSide>(side), 0);
        if (m_dockGeneration == generation && m_dockActive && m_dockManager)
            m_dockManager->validateTarget();
    });
}

void MainWindow::onDockAttached()
{
    syncAssistantDocked();
    if (AppSettings::instance().dockSearchbarEnabled() && m_hotkeyManager) {
        const QString currentSearchBar = GlobalHotkeyManager::dockSearchBarHotkey();
        const QString currentAi = GlobalHotkeyManager::dockAiRecommendHotkey();
        const QString previousSearchBar = currentSearchBar.isEmpty() ? m_dockSearchBarErrorSeen : currentSearchBar;
        const QString previousAi = currentAi.isEmpty() ? m_dockAiErrorSeen : currentAi;
        m_hotkeyManager->registerDockSearchBarHotkey();
        m_hotkeyManager->registerDockAiRecommendHotkey();
        reportDockHotkeyChanges(previousSearchBar, previousAi);
        m_dockSearchBarErrorSeen = GlobalHotkeyManager::dockSearchBarHotkey();
        m_dockAiErrorSeen = GlobalHotkeyManager::dockAiRecommendHotkey();
    }
}

void MainWindow::onDockDetached()
{
    syncAssistantDocked();
    if (m_hotkeyManager) {
        m_hotkeyManager->unregisterDockSearchBarHotkey();
        m_hotkeyManager->unregisterDockAiRecommendHotkey();
    }
    const AppSettings &settings = AppSettings::instance();
    const bool noHandler = m_dockManager && !m_dockManager->hasEnabledHandler();
    const bool nothingToShow = settings.dockSide() == QLatin1String("off") && !settings.dockSearchbarEnabled();
    if (noHandler || nothingToShow)
        switchDockOffAfterDetach();
}

void MainWindow::switchDockOffAfterDetach()
{
    m_dockActive = false;
    if (m_dockButton)
        m_dockButton->setChecked(false);
    updateDockButton(false);
    saveDockLastActive(false);
    refreshTopEdgeHideButtonAvailability();
}

// ------------------------------------------------------ top-edge switch --

void MainWindow::onTopEdgeButtonToggled(bool checked)
{
    if (checked && m_dockActive) {
        // Docking wins; nothing is saved.
        if (m_topEdgeHideButton) {
            QSignalBlocker blocker(m_topEdgeHideButton);
            m_topEdgeHideButton->setChecked(false);
        }
        m_topEdgeAutoHideActive = false;
        updateTopEdgeHideButton(false);
        refreshTopEdgeHideButtonAvailability();
        return;
    }
    m_topEdgeAutoHideActive = checked;
    updateTopEdgeHideButton(checked);
    saveTopEdgeAutoHideLastActive(checked);
    if (checked) {
        ensureEdgeAutoHideManager();
        m_edgeAutoHideManager->setEnabled(true);
    } else if (m_edgeAutoHideManager) {
        m_edgeAutoHideManager->setEnabled(false);
    }
}

void MainWindow::onEdgeAutoHideEnabledChanged(bool enabled)
{
    m_topEdgeAutoHideActive = enabled;
    if (!m_topEdgeHideButton || m_topEdgeHideButton->isChecked() == enabled) {
        updateTopEdgeHideButton(enabled);
        return;
    }
    QSignalBlocker blocker(m_topEdgeHideButton);
    m_topEdgeHideButton->setChecked(enabled);
    updateTopEdgeHideButton(enabled);
    saveTopEdgeAutoHideLastActive(enabled);
}

// ------------------------------------------------------ saved last states --

void MainWindow::saveDockLastActive(bool active)
{
    AppSettings &settings = AppSettings::instance();
    if (settings.dockLastActive() != active)
        settings.setDockLastActive(active);
    settings.sync();
}

void MainWindow::saveTopEdgeAutoHideLastActive(bool active)
{
    AppSettings &settings = AppSettings::instance();
    if (settings.topEdgeAutoHideLastActive() != active)
        settings.setTopEdgeAutoHideLastActive(active);
    settings.sync();
}

void MainWindow::restoreDockingButtons()
{
    const AppSettings &settings = AppSettings::instance();
    if (m_dockButton && !m_dockButton->isChecked() && settings.dockLastActive())
        m_dockButton->setChecked(true);
    if (m_topEdgeHideButton && !m_topEdgeHideButton->isChecked() && !m_dockActive && !settings.dockLastActive()
        && settings.topEdgeAutoHideLastActive())
        m_topEdgeHideButton->setChecked(true);
}

// --------------------------------------------------------- frame helpers --

bool MainWindow::isSideDockAttached() const
{
    return m_dockManager && m_dockManager->targetWindow() != 0
        && (m_dockManager->side() == DockManager::Left || m_dockManager->side() == DockManager::Right);
}

bool MainWindow::canTrackNormalGeometry() const
{
    if (!isVisible() || isMinimized())
        return false;
    if (m_dockManager && m_dockManager->targetWindow() != 0)
        return false;
    return !(m_edgeAutoHideManager && m_edgeAutoHideManager->isEnabled() && m_edgeAutoHideManager->isHidden());
}

void MainWindow::rememberNormalFrameGeometry()
{
    if (!canTrackNormalGeometry())
        return;
    m_lastNormalFrameGeometry = frameGeometry();
    m_lastNormalFrameGeometryValid = m_lastNormalFrameGeometry.isValid();
}

void MainWindow::suspendEdgeAutoHide()
{
    if (m_edgeAutoHideManager)
        m_edgeAutoHideManager->suspend();
}

void MainWindow::resumeEdgeAutoHide()
{
    if (m_edgeAutoHideManager)
        m_edgeAutoHideManager->resume();
}

void MainWindow::handleTopEdgeWindowMoved(const QRect &frame)
{
    if (m_dockActive || isSideDockAttached())
        return;
    if (!isMaximized()) {
        ensureEdgeAutoHideManager();
        m_edgeAutoHideManager->handleWindowMoved(frame);
        return;
    }
    showNormal();
    ensureEdgeAutoHideManager();
    m_edgeAutoHideManager->syncGeometry();
}

QRect MainWindow::nativeFrameGeometry() const
{
    const p::WindowId handle = static_cast<p::WindowId>(internalWinId());
    if (handle) {
        if (const std::optional<p::WinRect> rect = p::current().windows().windowRect(handle)) {
            const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
            const auto scaled = [ratio](int value) { return static_cast<int>(std::round(value / ratio)); };
            return QRect(scaled(rect->left), scaled(rect->top), scaled(rect->right - rect->left),
                         scaled(rect->bottom - rect->top));
        }
    }
    return frameGeometry();
}

void MainWindow::setMaximizeBoxSuppressed(bool restore)
{
    const p::WindowId handle = static_cast<p::WindowId>(internalWinId());
    if (!handle || !p::current().windows().isWindow(handle))
        return;
    const quint32 style = p::current().windows().windowLong(handle, w32::GWL_STYLE);
    if (style == 0)
        return;
    const quint32 swpFrame = w32::SWP_NOMOVE | w32::SWP_NOSIZE | w32::SWP_NOZORDER | w32::SWP_NOACTIVATE
        | w32::SWP_FRAMECHANGED;
    if (!restore) {
        if (!(style & w32::WS_MAXIMIZEBOX))
            return;
        p::current().control().setWindowLong(handle, w32::GWL_STYLE, style & ~w32::WS_MAXIMIZEBOX);
        p::current().control().setWindowPos(handle, 0, p::WinRect{}, swpFrame);
        m_nativeMaximizeBoxSuppressed = true;
        return;
    }
    if (!m_nativeMaximizeBoxSuppressed)
        return;
    if (!(style & w32::WS_MAXIMIZEBOX)) {
        p::current().control().setWindowLong(handle, w32::GWL_STYLE, style | w32::WS_MAXIMIZEBOX);
        p::current().control().setWindowPos(handle, 0, p::WinRect{}, swpFrame);
    }
    m_nativeMaximizeBoxSuppressed = false;
}
